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
#include "engine/http_message.h"
#include "engine/refusal_log.h"

namespace velmora::engine {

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
    // The clock of the refusal log's windows; the system clock when null.
    Clock* clock = nullptr;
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
  // True when the request's path starts with the page's token.
  bool carriesToken(const HttpRequest& request) const;
  // A refusal of the HTTP layer (a deadline, a malformed request, a full
  // room), written to the log like the server's own.
  void refusedByTransport(const std::string& kind, const std::string& line);
  // Writes the refusal log's count when its window has passed; call now and then.
  void tick();

  // "http://127.0.0.1:<port>"
  std::string origin() const;
  // The address of a page path: origin() + "/<token>/" + path.
  std::string pageAddress(const std::string& path) const;

 private:
  struct Refusal {
    std::string kind;    // a fixed text: the refusal log counts by it
    std::string detail;  // what the log line adds to it (a quoted value)
  };
  std::optional<Refusal> refusal(const HttpRequest& request) const;
  HttpReply refuse(const HttpRequest& request, int status, const Refusal& why);
  // A refusal whose reason is its kind.
  HttpReply refuse(const HttpRequest& request, int status, const std::string& kind);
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
  RefusalLog m_refusals;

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

// The channel's first event: the session and the state a page learns first
// (a page state, below), as an SSE event named "hello".
std::string helloEvent(const std::string& session, const std::string& pageStateJson);

// True for a page state: a JSON array of {"name":"<function>","args":[...]}
// whose names are 1 to 256 bytes and whose arguments are page values.
bool isPageState(std::string_view json);

}  // namespace velmora::engine
