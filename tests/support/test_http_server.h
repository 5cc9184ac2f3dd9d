// A small HTTP/1.1 server on 127.0.0.1 for download tests, started and
// stopped by the test itself. It serves one body at one path, honours
// "Range: bytes=N-", and can misbehave on purpose.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

struct ServedFile {
  ServedFile(std::string servedPath, std::string servedBody)
      : path(std::move(servedPath)), body(std::move(servedBody)) {}

  std::string path;
  std::string body;
  // Break the connection after this many body bytes, on the first
  // `breakTimes` requests only (0: never).
  std::size_t breakAfter = 0;
  int breakTimes = 0;
  bool sendContentLength = true;
  bool ignoreRange = false;
  // Pause between pieces of the body, so a test can act mid-transfer.
  int pieceDelayMs = 0;
  std::size_t pieceSize = 16384;
  // Called after each piece of the body is sent, with the bytes sent so far.
  std::function<void(std::size_t)> afterPiece;
};

class TestHttpServer {
 public:
  explicit TestHttpServer(ServedFile file);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int port() const { return m_port; }
  std::string url(const std::string& path) const;
  // The Range header of every request, in order ("" when none was sent).
  std::vector<std::string> ranges() const;
  int requests() const;

 private:
  void serve();
  void answer(std::intptr_t client);

  ServedFile m_file;
  std::intptr_t m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::thread m_thread;
  mutable std::mutex m_lock;
  std::vector<std::string> m_ranges;
};

}  // namespace velmora::testing
