// The HTTP server of the view: 127.0.0.1 only, a free port chosen by the
// system, one thread that accepts and one per connection, each serving its
// connection through the portable HTTP layer (http_connection.h). Who gets
// in is the connection room's rule (connection_room.h).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/http_connection.h"

namespace velmora::engine {

class LoopbackServer {
 public:
  struct Handlers {
    // `proven` is the server's own; the rest are used as given.
    ConnectionHandlers connection;
    // Called about once a second from the accepting thread.
    std::function<void()> tick;
  };

  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Binds and starts serving on a thread of its own. False (with `error`
  // filled) when the address cannot be bound.
  bool start(Handlers handlers, std::string& error);
  int port() const;
  // Stops accepting, ends the open connections and joins the threads.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace velmora::engine
