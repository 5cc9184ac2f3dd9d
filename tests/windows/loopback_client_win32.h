// A small HTTP client for the tests of the page server: raw Winsock, so a
// test controls every header (a foreign Host, a foreign Origin) and reads
// the page's channel as it streams. Every wait is bounded.
#pragma once

#include <winsock2.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

struct PageAddress {
  int port = 0;
  std::string token;
  std::string host;    // "127.0.0.1:<port>"
  std::string origin;  // "http://127.0.0.1:<port>"
  // "/<token>/" + rest
  std::string path(const std::string& rest) const { return "/" + token + "/" + rest; }
};

// Reads "http://127.0.0.1:<port>/<token>/index.html".
std::optional<PageAddress> parsePageAddress(const std::string& address);

struct HttpResponse {
  int status = 0;  // 0: no answer in time
  std::string headers;
  std::string body;
};

// One request on a connection of its own. `headers` are whole lines without
// line ends; Connection: close and Content-Length are added.
HttpResponse httpRequest(int port, const std::string& method, const std::string& target,
                         const std::vector<std::string>& headers, const std::string& body = {},
                         int timeoutMilliseconds = 20000);

// A page's call: POST ~engine/call with the session; the response body.
HttpResponse callNative(const PageAddress& page, const std::string& session, const std::string& name,
                        const std::string& argumentsJson);
// The page's answer to notification `id`: `answer` is the rest of the JSON
// object, e.g. "\"status\":\"ran\",\"result\":0".
HttpResponse replyToPage(const PageAddress& page, const std::string& session, unsigned long long id,
                         const std::string& answer);

// One kept-alive connection: requests sent one after another, each answer
// read by its Content-Length, as a browser reuses its connections.
class KeptConnection {
 public:
  KeptConnection() = default;
  ~KeptConnection();
  KeptConnection(const KeptConnection&) = delete;
  KeptConnection& operator=(const KeptConnection&) = delete;

  bool open(int port);
  // Sends bytes as they are (a head without its end, a trickled byte).
  bool sendRaw(const std::string& bytes);
  // Sends a request (Content-Length added for a body, no Connection header)
  // and reads its answer; status 0 when none came in time.
  HttpResponse request(const std::string& method, const std::string& target, const std::vector<std::string>& headers,
                       const std::string& body = {}, int timeoutMilliseconds = 20000);
  // The answer to what was sent; status 0 when none came in time.
  HttpResponse read(int timeoutMilliseconds = 20000);
  // True once the server has closed the connection (waits up to the time).
  bool closedByServer(int timeoutMilliseconds);
  void close();

 private:
  SOCKET m_socket = INVALID_SOCKET;
  std::string m_raw;
};

// A page's call on a kept connection.
HttpResponse callNative(KeptConnection& connection, const PageAddress& page, const std::string& session,
                        const std::string& name, const std::string& argumentsJson);

// The page's channel, read event by event.
class EventChannel {
 public:
  struct Event {
    std::string name;
    std::string data;
  };

  EventChannel() = default;
  ~EventChannel();
  EventChannel(const EventChannel&) = delete;
  EventChannel& operator=(const EventChannel&) = delete;

  // Connects and reads the response head; the HTTP status, 0 when none came.
  int open(const PageAddress& page, int timeoutMilliseconds = 20000);
  // The next event (comments skipped); empty when none came in time or the
  // stream ended.
  std::optional<Event> next(int timeoutMilliseconds = 20000);
  // The session the hello event named; empty before it came.
  const std::string& session() const { return m_session; }
  // The hello event's data (JSON); empty before it came.
  const std::string& hello() const { return m_hello; }
  void close();

 private:
  bool receive(int timeoutMilliseconds);
  bool decodeChunks();

  SOCKET m_socket = INVALID_SOCKET;
  std::string m_raw;   // received, not yet de-chunked
  std::string m_text;  // the event stream's text
  std::string m_session;
  std::string m_hello;
};

// A JSON field of a flat object, as its raw text ("12", "\"abc\"").
std::string jsonField(const std::string& json, const std::string& key);

}  // namespace velmora::testing
