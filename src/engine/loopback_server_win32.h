// The HTTP server of the view: 127.0.0.1 only, a free port chosen by the
// system, requests handed to one handler (PageServer) on the server's threads.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/page_server.h"

namespace velmora::engine {

class LoopbackServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;

  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Binds and starts serving on a thread of its own. False (with `error`
  // filled) when the address cannot be bound or the server does not start.
  bool start(Handler handler, std::string& error);
  int port() const;
  // Stops accepting, ends the open connections and joins the threads.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace velmora::engine
