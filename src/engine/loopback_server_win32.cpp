// The one translation unit that includes cpp-httplib (it compiles slowly).
#include <winsock2.h>

// Why: every open page holds one thread with its channel; a browser keeps up
// to six connections alive besides it, and a call waiting for the UI thread
// holds one more.
#define CPPHTTPLIB_THREAD_POOL_COUNT 24
#include <httplib.h>

#include <chrono>
#include <thread>

#include "engine/loopback_server_win32.h"

namespace velmora::engine {

namespace {

class HttplibSink final : public StreamSink {
 public:
  explicit HttplibSink(httplib::DataSink& sink) : m_sink(sink) {}
  bool write(std::string_view bytes) override { return m_sink.write(bytes.data(), bytes.size()); }
  bool alive() override { return m_sink.is_writable(); }

 private:
  httplib::DataSink& m_sink;
};

HttpRequest toRequest(const httplib::Request& request) {
  HttpRequest out;
  out.method = request.method;
  out.path = request.path;
  for (const auto& [name, value] : request.headers) out.headers.emplace_back(name, value);
  out.body = request.body;
  return out;
}

void toResponse(HttpReply reply, httplib::Response& response) {
  response.status = reply.status;
  for (const auto& [name, value] : reply.headers) response.set_header(name, value);
  if (reply.stream) {
    auto stream = std::move(reply.stream);
    auto finished = std::move(reply.finished);
    response.set_chunked_content_provider(
        reply.contentType,
        [stream](std::size_t, httplib::DataSink& sink) {
          HttplibSink out(sink);
          stream(out);
          sink.done();
          return true;
        },
        // Why: runs when the response is destroyed, also when the client
        // left before the stream started, so the page's session always ends.
        [finished](bool) {
          if (finished) finished();
        });
    return;
  }
  if (reply.finished) reply.finished();
  if (!reply.contentType.empty() || !reply.body.empty()) response.set_content(reply.body, reply.contentType.c_str());
}

}  // namespace

struct LoopbackServer::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
};

LoopbackServer::LoopbackServer() : m_impl(std::make_unique<Impl>()) {}

LoopbackServer::~LoopbackServer() { stop(); }

bool LoopbackServer::start(Handler handler, std::string& error) {
  auto& server = m_impl->server;
  server.set_socket_options([](SOCKET socket) {
    // Why: with SO_REUSEADDR another program could bind the same port and
    // take the page's requests; exclusive use forbids that.
    BOOL yes = TRUE;
    setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
  });
  server.set_payload_max_length(4u << 20);
  server.set_keep_alive_timeout(2);
  server.set_read_timeout(10);
  server.set_write_timeout(10);
  const auto serve = [handler](const httplib::Request& request, httplib::Response& response) {
    toResponse(handler(toRequest(request)), response);
  };
  server.Get(".*", serve);
  server.Post(".*", serve);
  server.Put(".*", serve);
  server.Patch(".*", serve);
  server.Delete(".*", serve);
  server.Options(".*", serve);

  m_impl->port = server.bind_to_any_port("127.0.0.1");
  if (m_impl->port <= 0) {
    error = "cannot bind a loopback port (error " + std::to_string(WSAGetLastError()) + ")";
    return false;
  }
  m_impl->thread = std::thread([&server] { server.listen_after_bind(); });
  // Why: stop() only ends a server that is already running.
  for (int i = 0; i < 500 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!server.is_running()) {
    error = "the loopback server did not start";
    return false;
  }
  return true;
}

int LoopbackServer::port() const { return m_impl->port; }

void LoopbackServer::stop() {
  if (!m_impl->thread.joinable()) return;
  m_impl->server.stop();
  m_impl->thread.join();
}

}  // namespace velmora::engine
