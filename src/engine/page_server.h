// What the loopback server answers: the checks every request passes (token,
// Host, Origin), the page's files, the bridge script, the channel and the
// call and reply messages (docs/bridge.md). Portable: the Windows half only
// moves bytes between sockets and this class.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "engine/bridge.h"

namespace velmora::engine {

struct HttpRequest {
  std::string method;
  std::string path;  // percent-decoded, without the query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Every value of a header, by case-insensitive name.
  std::vector<std::string> headerValues(std::string_view name) const;
};

// Where a streamed reply writes.
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  virtual bool write(std::string_view bytes) = 0;
  // False once the client has gone.
  virtual bool alive() = 0;
};

struct HttpReply {
  int status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Set for the channel: writes the stream until it ends.
  std::function<void(StreamSink&)> stream;
  // Set for the channel: the server calls it once when the reply is over,
  // whether or not the stream ever ran.
  std::function<void()> finished;
};

// The answer of the host's call handler.
struct CallAnswer {
  enum Status { Handled, NotHandled, Unavailable };
  Status status = Unavailable;
  std::string resultJson;
};

class PageServer {
 public:
  struct Settings {
    std::string token;
    int port = 0;
    std::chrono::milliseconds pingInterval{1000};
  };
  // Bytes of a "this://app/..." or "res:..." URL; empty when there are none.
  using LoadFunction = std::function<std::optional<std::string>(const std::string& url)>;
  using CallFunction = std::function<CallAnswer(const std::string& name, const std::string& argumentsJson)>;
  using LogFunction = std::function<void(const std::string& line)>;

  PageServer(Settings settings, Bridge& bridge, LoadFunction load, CallFunction call, LogFunction log,
             std::string bridgeScript);
  // Waits for the notifications the test hook sent: the bridge must have
  // ended them (answered, page gone or shut down) by then.
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // For tests of the page against the real program only: turns on
  // POST ~engine/test/notify, which sends a notification to the page as a
  // worker does and answers with its outcome, or 504 when the page has not
  // run it within `timeout` (measured on `clock`). Off until called.
  void enableTestHooks(Clock& clock, std::chrono::milliseconds timeout);

  HttpReply handle(const HttpRequest& request);

  // "http://127.0.0.1:<port>"
  std::string origin() const;
  // The address of a page path: origin() + "/<token>/" + path.
  std::string pageAddress(const std::string& path) const;

 private:
  std::optional<std::string> refusal(const HttpRequest& request) const;
  HttpReply refuse(const HttpRequest& request, int status, const std::string& reason);
  HttpReply serveFile(const std::string& url);
  HttpReply openChannel(const HttpRequest& request);
  HttpReply call(const HttpRequest& request);
  HttpReply reply(const HttpRequest& request);
  HttpReply testNotify(const HttpRequest& request);

  Settings m_settings;
  Bridge& m_bridge;
  LoadFunction m_load;
  CallFunction m_call;
  LogFunction m_log;
  std::string m_bridgeScript;

  std::atomic<bool> m_testHooks{false};
  Clock* m_testClock = nullptr;
  std::chrono::milliseconds m_testTimeout{0};
  std::mutex m_testLock;
  std::vector<std::thread> m_testSenders;
};

// The content type served for a file, by its extension.
std::string contentTypeFor(std::string_view path);

// Equal texts, in a time that does not depend on where they differ.
bool equalsInConstantTime(std::string_view a, std::string_view b);

// The channel's text for a notification: an SSE event named "call".
std::string channelEvent(const PageEvent& event);

}  // namespace velmora::engine
