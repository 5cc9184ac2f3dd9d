#include "engine/loopback_server_win32.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>
#include <thread>

#include "engine/connection_room.h"
#include "engine/http_response.h"

namespace velmora::engine {

namespace {

constexpr int kAcceptPollMilliseconds = 250;
constexpr DWORD kSendTimeoutMilliseconds = 10000;
constexpr std::size_t kReceiveBytes = 16 * 1024;

timeval toTimeval(std::chrono::milliseconds wait) {
  // Negative waits become 0, so select polls instead of failing. Example: 1500 ms becomes 1 s and
  // 500000 µs.
  const long long ms = std::max<long long>(0, wait.count());
  timeval value;
  value.tv_sec = static_cast<long>(ms / 1000);
  value.tv_usec = static_cast<long>((ms % 1000) * 1000);
  return value;
}

bool readable(SOCKET socket, std::chrono::milliseconds wait) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(socket, &set);
  timeval timeout = toTimeval(wait);
  // Winsock ignores select's first argument. A result of 1 means this one socket is ready.
  return select(0, &set, nullptr, nullptr, &timeout) == 1;
}

class SocketTransport final : public Transport {
 public:
  explicit SocketTransport(SOCKET socket) : m_socket(socket) {}

  Received receive(std::string& into, std::chrono::milliseconds wait) override {
    if (!readable(m_socket, wait)) return Received::Nothing;
    char buffer[kReceiveBytes];
    const int count = recv(m_socket, buffer, sizeof buffer, 0);
    // A readable socket whose recv returns 0 has been closed by its peer; an error also counts as
    // Closed.
    if (count <= 0) return Received::Closed;
    into.append(buffer, static_cast<std::size_t>(count));
    return Received::Data;
  }

  bool send(std::string_view bytes) override {
    while (!bytes.empty()) {
      const int count =
          ::send(m_socket, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1u << 30)), 0);
      if (count <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
  }

  bool alive() override {
    // Not readable means no close has been seen yet. MSG_PEEK leaves any pending request bytes for
    // receive, and a result of 0 or an error means the peer is gone.
    if (!readable(m_socket, std::chrono::milliseconds(0))) return true;
    char byte;
    return recv(m_socket, &byte, 1, MSG_PEEK) > 0;
  }

 private:
  SOCKET m_socket;
};

struct Connection {
  std::uint64_t id = 0;
  SOCKET socket = INVALID_SOCKET;
  std::thread thread;
  // Set by the connection's own thread as its last step and read by reap on the accepting thread,
  // so it is atomic.
  std::atomic<bool> done{false};
};

}  // namespace

struct LoopbackServer::Impl {
  Handlers handlers;
  SOCKET listener = INVALID_SOCKET;
  int port = 0;
  bool winsock = false;
  std::atomic<bool> stopping{false};
  std::thread acceptor;
  ConnectionRoom room{ConnectionRoom::Limits{}};
  std::mutex lock;
  // Each Connection stays at one address while others come and go, because its thread holds a raw
  // pointer to it.
  std::list<std::unique_ptr<Connection>> connections;
  std::uint64_t nextId = 0;

  void acceptLoop();
  void admit(SOCKET socket);
  void reap(bool all);
  void refused(const std::string& kind, const std::string& line) {
    if (handlers.connection.refused) handlers.connection.refused(kind, line);
  }
};

void LoopbackServer::Impl::acceptLoop() {
  while (!stopping.load()) {
    // The bounded wait lets stop be seen within about 250 ms, and keeps tick and reaping running
    // with no clients.
    const bool waiting = readable(listener, std::chrono::milliseconds(kAcceptPollMilliseconds));
    if (handlers.tick) handlers.tick();
    reap(false);
    if (!waiting || stopping.load()) continue;
    const SOCKET socket = accept(listener, nullptr, nullptr);
    if (socket != INVALID_SOCKET) admit(socket);
  }
}

void LoopbackServer::Impl::admit(SOCKET socket) {
  // Why: without it a reply's second segment waits for the delayed
  // acknowledgement of the first (up to 200 ms on Windows). Replies leave in
  // one write anyway; this keeps streamed chunks from waiting too.
  BOOL yes = TRUE;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
  // Why: a client that does not read its answer must not hold the thread.
  const DWORD sendTimeout = kSendTimeoutMilliseconds;
  setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendTimeout), sizeof sendTimeout);

  // Guards the id counter and the connection list against reap on the same thread's later passes
  // and against stop.
  std::lock_guard<std::mutex> guard(lock);
  const std::uint64_t id = ++nextId;
  const ConnectionRoom::Admission admission = room.arrive(id);
  if (!admission.admitted) {
    // One best-effort send whose result is unchecked; the socket is closed right after it.
    const std::string busy = serializeReply(plainReply(503, "too many connections\n"), false, false);
    ::send(socket, busy.data(), static_cast<int>(busy.size()), 0);
    shutdown(socket, SD_BOTH);
    closesocket(socket);
    refused("too many connections", "page server: refused a connection (503): too many connections");
    return;
  }
  if (admission.evicted) {
    for (auto& connection : connections) {
      // Eviction only shuts the socket down. The evicted thread then sees the close, leaves the
      // room and ends, and reap closes the handle.
      if (connection->id == *admission.evicted) shutdown(connection->socket, SD_BOTH);
    }
    refused("a connection that showed no token in time",
            "page server: closed a connection that showed no token in time, for a newer one");
  }

  auto connection = std::make_unique<Connection>();
  connection->id = id;
  connection->socket = socket;
  Connection* self = connection.get();
  connection->thread = std::thread([this, self] {
    SocketTransport transport(self->socket);
    // Each thread works on a copy of the handlers, with proven replaced so that proof reaches the
    // room under this connection's id.
    ConnectionHandlers connectionHandlers = handlers.connection;
    connectionHandlers.proven = [this, self] { room.prove(self->id); };
    serveConnection(transport, systemClock(), Deadlines{}, connectionHandlers);
    room.leave(self->id);
    // Why not close here: the accepting thread may still shut the socket
    // down, and a closed socket's handle can already name another one.
    shutdown(self->socket, SD_BOTH);
    self->done = true;
  });
  connections.push_back(std::move(connection));
}

// Moves ended connections out under the lock, then joins and closes them outside it, so a slow
// join never holds up admit.
void LoopbackServer::Impl::reap(bool all) {
  std::list<std::unique_ptr<Connection>> ended;
  {
    std::lock_guard<std::mutex> guard(lock);
    for (auto it = connections.begin(); it != connections.end();) {
      if (all || (*it)->done.load()) {
        ended.push_back(std::move(*it));
        it = connections.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& connection : ended) {
    // With `all`, the socket is shut down first, so a thread blocked in select or recv wakes and
    // can be joined.
    if (all) shutdown(connection->socket, SD_BOTH);
    connection->thread.join();
    // Closed only after the join, so the handle cannot be reused while its thread might still
    // touch it.
    closesocket(connection->socket);
  }
}

LoopbackServer::LoopbackServer() : m_impl(std::make_unique<Impl>()) {}

LoopbackServer::~LoopbackServer() {
  // Stops first, because the acceptor thread is still polling the listener until it is joined.
  stop();
  if (m_impl->listener != INVALID_SOCKET) closesocket(m_impl->listener);
  if (m_impl->winsock) WSACleanup();
}

bool LoopbackServer::start(Handlers handlers, std::string& error) {
  Impl& impl = *m_impl;
  impl.handlers = std::move(handlers);
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    error = "cannot start Winsock";
    return false;
  }
  impl.winsock = true;
  impl.listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (impl.listener == INVALID_SOCKET) {
    error = "cannot make a socket (error " + std::to_string(WSAGetLastError()) + ")";
    return false;
  }
  // Why: with SO_REUSEADDR another program could bind the same port and
  // take the page's requests; exclusive use forbids that.
  BOOL yes = TRUE;
  setsockopt(impl.listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname below reads it back.
  address.sin_port = 0;
  int length = sizeof address;
  if (bind(impl.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(impl.listener, SOMAXCONN) != 0 ||
      getsockname(impl.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    error = "cannot bind a loopback port (error " + std::to_string(WSAGetLastError()) + ")";
    return false;
  }
  impl.port = ntohs(address.sin_port);
  // Captures impl by reference; it stays valid because the destructor's stop joins this thread
  // first.
  impl.acceptor = std::thread([&impl] { impl.acceptLoop(); });
  return true;
}

int LoopbackServer::port() const { return m_impl->port; }

void LoopbackServer::stop() {
  Impl& impl = *m_impl;
  // A server never started or already stopped has no joinable acceptor, so stop returns at once.
  if (!impl.acceptor.joinable()) return;
  impl.stopping = true;
  impl.acceptor.join();
  impl.reap(true);
}

}  // namespace velmora::engine
