/*
 * Runs a one-file HTTP server on a loopback port chosen by the system, with one thread that
 * accepts connections one at a time and answers each in answer(). answer() reads the request
 * headers, records the Range value under m_lock, which the test thread reads through ranges() and
 * requests(), and sends a 404 or the body, from the asked start, optionally cut short or paced.
 * The destructor sets m_stopping, then wakes the blocked accept with a throwaway connection of its
 * own so the thread can be joined before the listener is closed.
 */
#include "test_http_server.h"

#include <chrono>
#include <cstring>
#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using SocketLength = int;
namespace {
void closeSocket(std::intptr_t s) { closesocket(static_cast<SOCKET>(s)); }
// Constructed once per process through the static in the server constructor, so Winsock is started
// before the first socket call.
struct WinsockStartup {
  WinsockStartup() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
};
}  // namespace
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
using SocketLength = socklen_t;
namespace {
void closeSocket(std::intptr_t s) { ::close(static_cast<int>(s)); }
}  // namespace
#endif

namespace velmora::testing {

namespace {

// Loops because send may write fewer bytes than asked; it returns false when the peer has gone or
// an error occurs.
bool sendAll(std::intptr_t s, const char* data, std::size_t length) {
  while (length > 0) {
    const auto sent = ::send(s, data, static_cast<int>(length), 0);
    if (sent <= 0) return false;
    data += sent;
    length -= static_cast<std::size_t>(sent);
  }
  return true;
}

std::string headerValue(const std::string& request, const std::string& name) {
  // The name must follow a CRLF, so the request line itself never matches, and the match is
  // case-sensitive; a missing header gives "".
  const auto at = request.find("\r\n" + name + ":");
  if (at == std::string::npos) return {};
  // The offset skips the CRLF, the name and the colon (name size plus 3), then any spaces;
  // "\r\nRange: bytes=100-\r\n" yields "bytes=100-".
  const auto start = request.find_first_not_of(' ', at + name.size() + 3);
  return request.substr(start, request.find("\r\n", start) - start);
}

}  // namespace

TestHttpServer::TestHttpServer(ServedFile file) : m_file(std::move(file)) {
#ifdef _WIN32
  static WinsockStartup winsock;
#endif
  m_listener = static_cast<std::intptr_t>(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname reads back below.
  address.sin_port = 0;
  if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(m_listener, 8) != 0) {
    throw std::runtime_error("test server cannot listen");
  }
  SocketLength length = sizeof address;
  ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
  m_port = ntohs(address.sin_port);
  // The thread starts only after m_port is known, so port() and url() are valid as soon as the
  // constructor returns.
  m_thread = std::thread([this] { serve(); });
}

TestHttpServer::~TestHttpServer() {
  // The flag is set before the wake connection, so when accept returns serve() sees it and does
  // not answer that connection.
  m_stopping = true;
  // Wake the accept call with a connection of our own.
  const auto wake = static_cast<std::intptr_t>(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(m_port));
  ::connect(wake, reinterpret_cast<sockaddr*>(&address), sizeof address);
  closeSocket(wake);
  // Joined before the listener is closed, so the thread never uses a closed socket.
  m_thread.join();
  closeSocket(m_listener);
}

std::string TestHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<std::string> TestHttpServer::ranges() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_ranges;
}

// Counts every request whose headers arrived, 404s included, since each adds one range entry.
int TestHttpServer::requests() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return static_cast<int>(m_ranges.size());
}

void TestHttpServer::serve() {
  while (!m_stopping) {
    const auto client = static_cast<std::intptr_t>(::accept(m_listener, nullptr, nullptr));
    // A failed accept is retried on the next loop pass.
    if (client < 0) continue;
    if (!m_stopping) answer(client);
    closeSocket(client);
  }
}

void TestHttpServer::answer(std::intptr_t client) {
  std::string request;
  char buffer[4096];
  // Reads until the blank line that ends the headers and ignores any request body; if the peer
  // closes first, nothing is recorded or sent.
  while (request.find("\r\n\r\n") == std::string::npos) {
    const auto got = ::recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  const std::string range = headerValue(request, "Range");
  int requestNumber = 0;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_ranges.push_back(range);
    requestNumber = static_cast<int>(m_ranges.size());
  }
  // The path is taken from the fifth character up to the next space, which assumes "GET "; any
  // other method or path gets the 404 but still counts as a request.
  const std::string path = request.substr(4, request.find(' ', 4) - 4);
  if (request.rfind("GET ", 0) != 0 || path != m_file.path) {
    const std::string notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found";
    sendAll(client, notFound.data(), notFound.size());
    return;
  }

  std::size_t start = 0;
  // Only the start of "bytes=N-" is read; the end of the range is ignored, and with ignoreRange
  // every reply is a 200 from offset 0.
  if (!m_file.ignoreRange && range.rfind("bytes=", 0) == 0) start = std::stoull(range.substr(6));
  start = std::min(start, m_file.body.size());
  // A start of 0 counts as a full reply, so "bytes=0-" gets 200; with a 10-byte body, "bytes=4-"
  // gets 206 with Content-Length 6 and Content-Range bytes 4-9/10.
  const bool partial = start > 0;
  std::string head = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
  if (m_file.sendContentLength) head += "Content-Length: " + std::to_string(m_file.body.size() - start) + "\r\n";
  if (partial) {
    head += "Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(m_file.body.size() - 1) + "/" +
            std::to_string(m_file.body.size()) + "\r\n";
  }
  head += "Connection: close\r\n\r\n";
  if (!sendAll(client, head.data(), head.size())) return;

  std::size_t limit = m_file.body.size();
  // breakAfter is a body offset, not a count from the start, so a request starting at or past it
  // gets headers and no body; requestNumber is 1-based, so breakTimes 2 cuts the first two
  // requests, while the headers still promise the full length.
  if (m_file.breakAfter > 0 && requestNumber <= m_file.breakTimes) limit = std::min(limit, m_file.breakAfter);
  // m_stopping is checked between pieces, so the destructor need not wait for a slow transfer;
  // afterPiece runs on the server thread with the body offset reached.
  for (std::size_t at = start; at < limit && !m_stopping;) {
    const std::size_t piece = std::min(m_file.pieceSize, limit - at);
    if (!sendAll(client, m_file.body.data() + at, piece)) return;
    at += piece;
    if (m_file.afterPiece) m_file.afterPiece(at);
    if (m_file.pieceDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(m_file.pieceDelayMs));
  }
}

}  // namespace velmora::testing
