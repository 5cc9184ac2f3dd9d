// One connection of the page server, from its first byte to its close:
// reads requests within whole deadlines (a client that trickles its bytes
// does not get more time by sending them one at a time), answers each in one
// write, keeps the connection for the next request when the client allows,
// and streams the channel. Portable: the Windows half hands in a socket as
// a Transport and the system clock; tests hand in scripted ones.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "engine/http_message.h"
#include "engine/http_request_parser.h"

namespace velmora::engine {

class Transport {
 public:
  enum class Received { Data, Nothing, Closed };

  virtual ~Transport() = default;
  // Waits up to `wait` for bytes and appends them to `into`: Data when some
  // came, Nothing when none came in time, Closed when the peer has gone.
  virtual Received receive(std::string& into, std::chrono::milliseconds wait) = 0;
  // Sends all of `bytes`, handed to the system in one call where it takes
  // them; false when the peer has gone or does not read.
  virtual bool send(std::string_view bytes) = 0;
  // False once the peer has closed its side.
  virtual bool alive() = 0;
};

struct Deadlines {
  std::chrono::milliseconds head{5000};   // from a request's first byte (a new connection's start) to its empty line
  std::chrono::milliseconds body{10000};  // from the end of the head to the body's last byte
  std::chrono::milliseconds idle{30000};  // a kept connection waiting for its next request
};

// Reads the requests of one connection, each within its deadlines on `clock`.
class RequestReader {
 public:
  struct Result {
    enum Kind {
      Request,  // `request` holds it
      Closed,   // the peer closed, or stayed idle past the idle deadline, between requests
      Refused   // a request that broke a deadline or the protocol: answer `status` and close
    };
    Kind kind = Closed;
    ParsedRequest request;
    int status = 0;
    std::string kindOfRefusal;  // a fixed text for the refusal log
  };

  RequestReader(Transport& transport, Clock& clock, Deadlines deadlines, HttpLimits limits = {});
  // The next request. The first one's head deadline runs from construction.
  Result next();

 private:
  Transport& m_transport;
  Clock& m_clock;
  Deadlines m_deadlines;
  HttpRequestParser m_parser;
  std::chrono::milliseconds m_start;
  bool m_first = true;
};

struct ConnectionHandlers {
  // The answer to a request.
  std::function<HttpReply(const HttpRequest&)> handle;
  // True when the request names the page's token: its connection is then the
  // page's own and may stay open for further requests.
  std::function<bool(const HttpRequest&)> showsToken;
  // Called once, when the connection first showed the token.
  std::function<void()> proven;
  // A refusal of the HTTP layer itself, for the refusal log.
  std::function<void(const std::string& kind, const std::string& line)> refused;
};

// Serves the connection until it closes, breaks a rule or stays idle too long.
void serveConnection(Transport& transport, Clock& clock, const Deadlines& deadlines,
                     const ConnectionHandlers& handlers);

}  // namespace velmora::engine
