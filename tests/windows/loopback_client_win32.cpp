/*
 * A small HTTP/1.1 client over loopback TCP for tests of the page server: it parses a page address
 * into port and token, sends one-shot requests that ask the server to close after the reply, keeps
 * a connection open across several requests, and reads a server-sent event stream. Every wait goes
 * through receiveSome with the time left until a deadline taken from the caller's timeout.
 * KeptConnection and EventChannel each own one socket and a buffer m_raw of received bytes not yet
 * used, so bytes beyond one response or event stay for the next read. Winsock is started once per
 * process, on the first connection.
 */
#include "loopback_client_win32.h"

#include <ws2tcpip.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

namespace velmora::testing {

namespace {

using Clock = std::chrono::steady_clock;

void startWinsock() {
  static std::once_flag once;
  // call_once makes WSAStartup run once even when threads connect at the same time; its result is
  // not checked, so a failed start shows up as a failing socket call.
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

SOCKET connectTo(int port) {
  startWinsock();
  SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET) return socket;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On failure the socket is closed here, so callers only need to check for INVALID_SOCKET.
  if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    closesocket(socket);
    return INVALID_SOCKET;
  }
  return socket;
}

bool sendAll(SOCKET socket, const std::string& bytes) {
  std::size_t sent = 0;
  // send may take fewer bytes than offered, so the rest is sent again; zero or an error ends with
  // false.
  while (sent < bytes.size()) {
    const int count = send(socket, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (count <= 0) return false;
    sent += static_cast<std::size_t>(count);
  }
  return true;
}

// Appends what arrives within the time left; false on timeout, close or error.
bool receiveSome(SOCKET socket, std::string& into, int timeoutMilliseconds) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(socket, &readable);
  // select takes seconds and microseconds, so 1500 ms becomes {1, 500000}.
  timeval wait = {timeoutMilliseconds / 1000, (timeoutMilliseconds % 1000) * 1000};
  // Winsock ignores select's first argument; any result but 1 is a timeout (0) or an error.
  if (select(0, &readable, nullptr, nullptr, &wait) != 1) return false;
  char buffer[8192];
  const int count = recv(socket, buffer, sizeof buffer, 0);
  // recv returns 0 when the peer closed the connection, which ends the caller's read loop.
  if (count <= 0) return false;
  into.append(buffer, static_cast<std::size_t>(count));
  return true;
}

int millisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Clamped at zero so an expired deadline makes select poll once instead of getting a negative
  // wait.
  return left > 0 ? static_cast<int>(left) : 0;
}

std::string requestText(const std::string& method, const std::string& target, const std::vector<std::string>& headers,
                        const std::string& body, bool close) {
  std::string text = method + " " + target + " HTTP/1.1\r\n";
  for (const auto& line : headers) text += line + "\r\n";
  if (close) text += "Connection: close\r\n";
  // Every POST carries Content-Length, even with an empty body (0); other methods only when a body
  // is given.
  if (method == "POST" || !body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return text + "\r\n" + body;
}

int statusOf(const std::string& head) {
  const auto space = head.find(' ');
  // The number after the first space, so "HTTP/1.1 404 Not Found" gives 404; text without a space
  // gives 0.
  return space == std::string::npos ? 0 : std::atoi(head.c_str() + space + 1);
}

// Removes the chunk framing from a complete chunked body.
std::string dechunk(const std::string& body) {
  std::string out;
  std::size_t at = 0;
  while (at < body.size()) {
    const auto lineEnd = body.find("\r\n", at);
    if (lineEnd == std::string::npos) break;
    const std::size_t size = std::strtoul(body.substr(at, lineEnd - at).c_str(), nullptr, 16);
    if (size == 0) break;
    out += body.substr(lineEnd + 2, size);
    at = lineEnd + 2 + size + 2;
  }
  return out;
}

std::vector<std::string> pageHeaders(const PageAddress& page) {
  return {"Host: " + page.host, "Origin: " + page.origin, "Content-Type: application/json"};
}

}  // namespace

std::optional<PageAddress> parsePageAddress(const std::string& address) {
  const std::string prefix = "http://127.0.0.1:";
  if (address.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const auto slash = address.find('/', prefix.size());
  const auto tokenEnd = slash == std::string::npos ? std::string::npos : address.find('/', slash + 1);
  if (tokenEnd == std::string::npos) return std::nullopt;
  PageAddress page;
  page.port = std::atoi(address.substr(prefix.size(), slash - prefix.size()).c_str());
  page.token = address.substr(slash + 1, tokenEnd - slash - 1);
  page.host = "127.0.0.1:" + std::to_string(page.port);
  page.origin = "http://" + page.host;
  // A port atoi cannot read (0), a negative one or an empty token rejects the address.
  if (page.port <= 0 || page.token.empty()) return std::nullopt;
  return page;
}

HttpResponse httpRequest(int port, const std::string& method, const std::string& target,
                         const std::vector<std::string>& headers, const std::string& body, int timeoutMilliseconds) {
  HttpResponse response;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  SOCKET socket = connectTo(port);
  if (socket == INVALID_SOCKET) return response;
  std::string received;
  // Connection: close is sent, so the loop reads until the server closes, the deadline passes or
  // an error occurs, leaving the whole reply in received.
  if (sendAll(socket, requestText(method, target, headers, body, true))) {
    while (receiveSome(socket, received, millisecondsLeft(deadline))) {
    }
  }
  closesocket(socket);
  const auto headEnd = received.find("\r\n\r\n");
  // Without a complete head the default response is returned.
  if (headEnd == std::string::npos) return response;
  response.status = statusOf(received);
  response.headers = received.substr(0, headEnd);
  response.body = received.substr(headEnd + 4);
  // Only a chunked body needs unframing; otherwise the body is everything after the head, which
  // holds because the server closed after this one reply.
  if (response.headers.find("Transfer-Encoding: chunked") != std::string::npos) response.body = dechunk(response.body);
  return response;
}

HttpResponse callNative(const PageAddress& page, const std::string& session, const std::string& name,
                        const std::string& argumentsJson) {
  // argumentsJson goes in as raw JSON text, giving
  // {"session":"…","name":"…","args":<argumentsJson>}.
  return httpRequest(page.port, "POST", page.path("~engine/call"), pageHeaders(page),
                     "{\"session\":\"" + session + "\",\"name\":\"" + name + "\",\"args\":" + argumentsJson + "}");
}

HttpResponse replyToPage(const PageAddress& page, const std::string& session, unsigned long long id,
                         const std::string& answer) {
  // answer is spliced in as ready JSON members after the id: "\"result\":1" with id 7 gives
  // {"session":"…","id":7,"result":1}.
  return httpRequest(page.port, "POST", page.path("~engine/reply"), pageHeaders(page),
                     "{\"session\":\"" + session + "\",\"id\":" + std::to_string(id) + "," + answer + "}");
}

KeptConnection::~KeptConnection() { close(); }

void KeptConnection::close() {
  if (m_socket != INVALID_SOCKET) closesocket(m_socket);
  m_socket = INVALID_SOCKET;
  // Buffered bytes are dropped too, so a reopened connection never reads leftovers from the
  // previous one.
  m_raw.clear();
}

bool KeptConnection::open(int port) {
  close();
  m_socket = connectTo(port);
  return m_socket != INVALID_SOCKET;
}

bool KeptConnection::sendRaw(const std::string& bytes) {
  return m_socket != INVALID_SOCKET && sendAll(m_socket, bytes);
}

HttpResponse KeptConnection::request(const std::string& method, const std::string& target,
                                     const std::vector<std::string>& headers, const std::string& body,
                                     int timeoutMilliseconds) {
  // No Connection: close here, so the socket stays usable for the next request; a failed send
  // returns an empty response.
  if (!sendRaw(requestText(method, target, headers, body, false))) return {};
  return read(timeoutMilliseconds);
}

HttpResponse KeptConnection::read(int timeoutMilliseconds) {
  HttpResponse response;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  std::size_t headEnd;
  // m_raw may already hold bytes left over from an earlier read, so the head can be complete
  // without any receive.
  while ((headEnd = m_raw.find("\r\n\r\n")) == std::string::npos) {
    if (m_socket == INVALID_SOCKET || !receiveSome(m_socket, m_raw, millisecondsLeft(deadline))) return response;
  }
  const std::string head = m_raw.substr(0, headEnd);
  // Matches this exact spelling only; a head without it is read as an empty body, and chunked
  // bodies are not decoded here.
  const auto lengthAt = head.find("Content-Length: ");
  const std::size_t length =
      lengthAt == std::string::npos ? 0 : std::strtoul(head.c_str() + lengthAt + 16, nullptr, 10);
  while (m_raw.size() < headEnd + 4 + length) {
    if (!receiveSome(m_socket, m_raw, millisecondsLeft(deadline))) return response;
  }
  response.status = statusOf(head);
  response.headers = head;
  response.body = m_raw.substr(headEnd + 4, length);
  // Only this response's bytes are removed, so a following response already received stays for the
  // next read; on a timeout the partial bytes stay as well.
  m_raw.erase(0, headEnd + 4 + length);
  return response;
}

// Data arriving meanwhile is buffered and the wait goes on; recv returning 0 or an error counts as
// closed, a select timeout as not closed.
bool KeptConnection::closedByServer(int timeoutMilliseconds) {
  if (m_socket == INVALID_SOCKET) return true;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  for (;;) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(m_socket, &readable);
    const int left = millisecondsLeft(deadline);
    timeval wait = {left / 1000, (left % 1000) * 1000};
    if (select(0, &readable, nullptr, nullptr, &wait) != 1) return false;
    char buffer[4096];
    const int count = recv(m_socket, buffer, sizeof buffer, 0);
    if (count <= 0) return true;
    m_raw.append(buffer, static_cast<std::size_t>(count));
  }
}

HttpResponse callNative(KeptConnection& connection, const PageAddress& page, const std::string& session,
                        const std::string& name, const std::string& argumentsJson) {
  return connection.request(
      "POST", page.path("~engine/call"), pageHeaders(page),
      "{\"session\":\"" + session + "\",\"name\":\"" + name + "\",\"args\":" + argumentsJson + "}");
}

EventChannel::~EventChannel() { close(); }

void EventChannel::close() {
  if (m_socket != INVALID_SOCKET) closesocket(m_socket);
  m_socket = INVALID_SOCKET;
}

// Returns the status of the channel request, 0 if connecting or sending failed, or whatever status
// the partial head yields when it times out.
int EventChannel::open(const PageAddress& page, int timeoutMilliseconds) {
  close();
  m_raw.clear();
  m_text.clear();
  m_session.clear();
  m_hello.clear();
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  m_socket = connectTo(page.port);
  if (m_socket == INVALID_SOCKET) return 0;
  if (!sendAll(m_socket, requestText("GET", page.path("~engine/channel"),
                                     {"Host: " + page.host, "Accept: text/event-stream"}, {}, false))) {
    return 0;
  }
  std::size_t headEnd;
  while ((headEnd = m_raw.find("\r\n\r\n")) == std::string::npos) {
    if (!receiveSome(m_socket, m_raw, millisecondsLeft(deadline))) return statusOf(m_raw);
  }
  const int status = statusOf(m_raw);
  m_raw.erase(0, headEnd + 4);
  // On 200 the first event must be "hello"; its data is kept whole and its session field becomes
  // the session id.
  if (status == 200) {
    const auto hello = next(millisecondsLeft(deadline));
    if (hello && hello->name == "hello") {
      m_hello = hello->data;
      m_session = jsonField(hello->data, "session");
    }
    // jsonField returns a string value with its quotes, so "\"abc\"" is cut to abc.
    if (m_session.size() >= 2) m_session = m_session.substr(1, m_session.size() - 2);
  }
  return status;
}

// Moves each complete chunk from m_raw to m_text, keeping a partial one:
// "a\r\n0123456789\r\n3\r\nab" moves the 10 bytes and keeps "3\r\nab" until its data and CRLF
// arrive.
bool EventChannel::decodeChunks() {
  bool any = false;
  for (;;) {
    const auto lineEnd = m_raw.find("\r\n");
    if (lineEnd == std::string::npos) return any;
    const std::size_t size = std::strtoul(m_raw.substr(0, lineEnd).c_str(), nullptr, 16);
    if (m_raw.size() < lineEnd + 2 + size + 2) return any;
    m_text += m_raw.substr(lineEnd + 2, size);
    m_raw.erase(0, lineEnd + 2 + size + 2);
    any = true;
  }
}

std::optional<EventChannel::Event> EventChannel::next(int timeoutMilliseconds) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  for (;;) {
    decodeChunks();
    std::size_t end;
    // A blank line ends each event; of its lines only "event: " and "data: " are read, a later
    // data line replaces an earlier one, and a block with no event name is skipped.
    while ((end = m_text.find("\n\n")) != std::string::npos) {
      const std::string block = m_text.substr(0, end);
      m_text.erase(0, end + 2);
      Event event;
      std::size_t at = 0;
      while (at < block.size()) {
        auto lineEnd = block.find('\n', at);
        if (lineEnd == std::string::npos) lineEnd = block.size();
        const std::string line = block.substr(at, lineEnd - at);
        if (line.compare(0, 7, "event: ") == 0) event.name = line.substr(7);
        if (line.compare(0, 6, "data: ") == 0) event.data = line.substr(6);
        at = lineEnd + 1;
      }
      if (!event.name.empty()) return event;
    }
    // With no whole event buffered, waits for more bytes in the time left; nullopt on timeout,
    // close or error, keeping the partial text for a later call.
    if (m_socket == INVALID_SOCKET || !receiveSome(m_socket, m_raw, millisecondsLeft(deadline))) return std::nullopt;
  }
}

// Returns the raw text of the first "key": value (no space after the colon):
// "{\"session\":\"s1\",\"n\":[1,2]}" gives "\"s1\"" for session and "[1,2]" for n; a missing key
// gives "".
std::string jsonField(const std::string& json, const std::string& key) {
  const std::string marker = "\"" + key + "\":";
  const auto at = json.find(marker);
  if (at == std::string::npos) return {};
  std::size_t start = at + marker.size();
  std::size_t end = start;
  if (json[start] == '"') {
    end = json.find('"', start + 1);
    return end == std::string::npos ? std::string() : json.substr(start, end - start + 1);
  }
  // Other values run until a comma, or a closing bracket or brace, at nesting depth zero; brackets
  // inside the value raise and lower the depth.
  int depth = 0;
  while (end < json.size()) {
    const char c = json[end];
    if (c == '[' || c == '{') ++depth;
    if (c == ']' || c == '}') {
      if (depth == 0) break;
      --depth;
    }
    if (c == ',' && depth == 0) break;
    ++end;
  }
  return json.substr(start, end - start);
}

}  // namespace velmora::testing
