// VelmoraEngine.dll under a test host: the view's window and message loop on
// this thread, a client on others. Notifications from worker threads, the
// checks on every request, one page at a time, and the view ending after its
// page left.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "app/engine_loader_win32.h"
#include "common/paths.h"
#include "loopback_client_win32.h"

namespace velmora {
namespace {

using testing::EventChannel;
using testing::httpRequest;
using testing::PageAddress;

// The host side of the test: page files from a map, one native call.
struct TestHost {
  // Set in SetUp before the view exists; loadData needs it to hand page bytes back through
  // dataReady.
  const EngineApi* api = nullptr;
  // Keys are whole page URLs matched exactly, so only index.html is served; any other name, such
  // as nothing.css in the refusals test, gets ENGINE_LOAD_DISCARD, and that test expects 404 for
  // it.
  std::map<std::string, std::string> files{{"this://app/index.html", "<p>test page</p>"}};
  // Atomic because the destroyed callback sets it and the pump's predicate reads it. TearDown also
  // reads it so that a view that already ended is not closed twice.
  std::atomic<bool> destroyed{false};
  // Filled without the lock: the only senders are SendMessageW calls made from this thread to its
  // own window, and those run the window procedure before returning.
  std::vector<std::pair<std::uint32_t, std::uintptr_t>> messages;  // WM_DEVICECHANGE only
  // Guards only `log`. Both the log callback and `logged` take it, and so does any test that reads
  // `log` directly.
  std::mutex lock;
  std::vector<std::string> log;

  // Every callback is a captureless lambda, so it converts to a plain function pointer, and
  // `context` carries `this` back. This TestHost must therefore stay at one address for as long as
  // the view can call it.
  EngineHost callbacks() {
    EngineHost host = {};
    host.context = this;
    // On a hit the data is delivered with dataReady before ENGINE_LOAD_OK is returned.
    host.loadData = [](void* context, EngineView* view, const char* url) {
      auto* self = static_cast<TestHost*>(context);
      const auto found = self->files.find(url);
      if (found == self->files.end()) return static_cast<int>(ENGINE_LOAD_DISCARD);
      self->api->dataReady(view, url, found->second.data(), found->second.size());
      return static_cast<int>(ENGINE_LOAD_OK);
    };
    // Handles only "Echo": it writes the arguments back unchanged through the sink and returns 1.
    // Any other name returns 0 without calling the sink.
    host.call = [](void*, const char* name, const char* arguments, std::size_t length, EngineTextSink sink,
                   void* sinkContext) {
      if (std::string(name) != "Echo") return 0;
      sink(sinkContext, arguments, length);
      return 1;
    };
    // Returns 0 for every message. lParam and the result pointer are ignored.
    host.message = [](void* context, std::uint32_t message, std::uintptr_t wParam, std::intptr_t, std::intptr_t*) {
      if (message == WM_DEVICECHANGE) static_cast<TestHost*>(context)->messages.emplace_back(message, wParam);
      return 0;
    };
    host.destroyed = [](void* context, EngineView*) { static_cast<TestHost*>(context)->destroyed = true; };
    host.log = [](void* context, const char* line) {
      auto* self = static_cast<TestHost*>(context);
      std::lock_guard<std::mutex> guard(self->lock);
      self->log.push_back(line);
    };
    return host;
  }
  // True when any logged line contains `text` anywhere in it.
  bool logged(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& line : log) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

// Set when the pump takes a quit message off this thread's queue.
bool g_quitSeen = false;

// Runs this thread's messages until `done` holds; false after the limit.
bool pumpUntil(const std::function<bool()>& done, int limitMilliseconds = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMilliseconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // With no handles, this sleeps until input reaches the queue or 5 ms pass. The loop then
    // rechecks `done` even when no message came, because client threads change the state it tests
    // without posting anything.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      // A quit is recorded, not dispatched, and the pump keeps going until `done` holds. The last
      // test waits on this flag.
      if (message.message == WM_QUIT) {
        g_quitSeen = true;
      } else {
        DispatchMessageW(&message);
      }
    }
  }
  return true;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loads the engine from this program's folder, so the DLL must be built beside the test.
    host.api = loadEngineFrom(programFolder());
    ASSERT_NE(host.api, nullptr);
    const EngineHost callbacks = host.callbacks();
    view = host.api->createView(ENGINE_VIEW_MAIN, &callbacks);
    ASSERT_NE(view, nullptr);
    // A result of 0 counts as the page having loaded.
    ASSERT_EQ(host.api->loadPage(view, "this://app/index.html"), 0);
    char address[256] = {};
    // A result below the buffer size is taken to mean the whole address fitted.
    ASSERT_LT(host.api->pageAddress(view, address, sizeof address), sizeof address);
    // The parsed host, port, token and origin are what every HTTP request in these tests is built
    // from.
    auto parsed = testing::parsePageAddress(address);
    ASSERT_TRUE(parsed) << address;
    page = *parsed;
  }
  void TearDown() override {
    // Skipped when SetUp failed before a view existed, or when the test already saw the view end,
    // as the page-left test does.
    if (view && !host.destroyed) closeAndWait();
  }

  // Runs `client` on a thread of its own while this thread serves the view.
  // A client that does not finish in time has its view closed under it,
  // which ends every wait in the engine.
  void runClient(const std::function<void()>& client) {
    // The client runs elsewhere because the view's window and message loop belong to this thread,
    // which must keep pumping while the client waits on the engine.
    std::atomic<bool> finished{false};
    std::thread thread([&] {
      client();
      finished = true;
    });
    const bool done = pumpUntil([&] { return finished.load(); }, 60000);
    // Closing the view releases a client still blocked in the engine, so the join below can
    // finish.
    if (!done) closeAndWait();
    thread.join();
    // The assertion comes after the join, so the thread is never destroyed while still joinable,
    // which would end the program.
    ASSERT_TRUE(done);
  }

  void closeAndWait() {
    // The view counts as gone only once the destroyed callback runs, and that needs this thread's
    // messages pumped.
    host.api->closeView(view);
    EXPECT_TRUE(pumpUntil([&] { return host.destroyed.load(); }));
  }

  TestHost host;
  EngineView* view = nullptr;
  PageAddress page;
};

TEST_F(EngineTest, NotificationsFromTwoThreadsArriveCompleteAndInEachThreadsOrder) {
  // Eight calls from each of two threads, plus Throws and Missing, make 2 * 8 + 2 = 18 call
  // events.
  constexpr int kEach = 8;
  std::atomic<int> mismatches{0};
  std::atomic<int> startedSenders{0};
  auto sender = [&](const std::string& thread) {
    // Counted before the first call, so the pump below only waits until both threads exist. Their
    // calls then block until a page answers.
    ++startedSenders;
    for (int i = 0; i < kEach; ++i) {
      const std::string arguments = "[\"" + thread + "\"," + std::to_string(i) + "]";
      std::string result;
      const int status = host.api->callPage(
          view, "Progress", arguments.data(), arguments.size(),
          [](void* context, const char* text, std::size_t length) {
            static_cast<std::string*>(context)->assign(text, length);
          },
          &result);
      // The client answers every normal call with "ran" and the call's own arguments, so any other
      // status or result counts as a mismatch.
      if (status != ENGINE_CALL_RAN || result != arguments) ++mismatches;
    }
  };
  std::thread first(sender, "A");
  std::thread second(sender, "B");
  ASSERT_TRUE(pumpUntil([&] { return startedSenders == 2; }));

  std::vector<EventChannel::Event> events;
  int throwStatus = -1;
  std::string throwResult;
  int missingStatus = -1;
  runClient([&] {
    EventChannel channel;
    if (channel.open(page) != 200) return;
    std::thread special([&] {
      // A page function that throws, and one the page does not define.
      throwStatus = host.api->callPage(
          view, "Throws", "[]", 2,
          [](void* context, const char* text, std::size_t length) {
            static_cast<std::string*>(context)->assign(text, length);
          },
          &throwResult);
      missingStatus = host.api->callPage(view, "Missing", "[]", 2, nullptr, nullptr);
    });
    // Runs until all 18 calls are answered. An ended channel breaks out early, and the count check
    // below then fails.
    for (int seen = 0; seen < 2 * kEach + 2;) {
      const auto event = channel.next();
      if (!event) break;
      // Events of other names are skipped and do not count towards the 18.
      if (event->name != "call") continue;
      ++seen;
      events.push_back(*event);
      const auto id = std::stoull(testing::jsonField(event->data, "id"));
      const std::string name = testing::jsonField(event->data, "name");
      // jsonField returns raw JSON text, so names are compared with their quotes. The default
      // reply echoes the arguments back as the result.
      std::string answer = "\"status\":\"ran\",\"result\":" + testing::jsonField(event->data, "args");
      if (name == "\"Throws\"") answer = "\"status\":\"threw\",\"error\":\"boom\"";
      if (name == "\"Missing\"") answer = "\"status\":\"missing\"";
      testing::replyToPage(page, channel.session(), id, answer);
    }
    special.join();
  });
  // Closing the view releases any sender still waiting, so the joins end.
  closeAndWait();
  first.join();
  second.join();

  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(throwStatus, ENGINE_CALL_THREW);
  // The page's "threw" reply reaches the caller as a JSON object that holds only the error.
  EXPECT_EQ(throwResult, "{\"error\":\"boom\"}");
  EXPECT_EQ(missingStatus, ENGINE_CALL_MISSING);
  ASSERT_EQ(events.size(), 2u * kEach + 2);
  // The two threads' events may interleave. Each thread's own calls must still arrive as 0, 1, 2
  // and so on. Throws and Missing carry "[]" and match neither prefix.
  int nextA = 0, nextB = 0;
  for (const auto& event : events) {
    const std::string args = testing::jsonField(event.data, "args");
    if (args.rfind("[\"A\",", 0) == 0) {
      EXPECT_EQ(args, "[\"A\"," + std::to_string(nextA++) + "]");
    } else if (args.rfind("[\"B\",", 0) == 0) {
      EXPECT_EQ(args, "[\"B\"," + std::to_string(nextB++) + "]");
    }
  }
  EXPECT_EQ(nextA, kEach);
  EXPECT_EQ(nextB, kEach);
}

TEST_F(EngineTest, RefusesRequestsWithoutTheTokenOrFromElsewhereAndASecondPage) {
  std::map<std::string, int> statuses;
  std::string session;
  std::string echoed;
  runClient([&] {
    const std::string index = page.path("index.html");
    // The only request that carries the token path, a matching Host and the page's own Origin.
    // Every other probe below changes one of these.
    statuses["ours"] = httpRequest(page.port, "GET", index, {"Host: " + page.host, "Origin: " + page.origin}).status;
    statuses["no token"] = httpRequest(page.port, "GET", "/index.html", {"Host: " + page.host}).status;
    statuses["wrong token"] =
        httpRequest(page.port, "GET", "/" + std::string(page.token.size(), 'f') + "/index.html", {"Host: " + page.host})
            .status;
    statuses["foreign Host"] = httpRequest(page.port, "GET", index, {"Host: attacker.example"}).status;
    statuses["foreign Origin"] =
        httpRequest(page.port, "GET", index, {"Host: " + page.host, "Origin: http://attacker.example"}).status;
    statuses["missing file"] = httpRequest(page.port, "GET", page.path("nothing.css"), {"Host: " + page.host}).status;
    // %0d is an escaped carriage return in the path, and it is refused with 403.
    statuses["escaped line end"] = httpRequest(page.port, "GET", page.path("a%0db"), {"Host: " + page.host}).status;
    // An Origin header with no value is refused, just like a foreign one.
    statuses["empty Origin"] = httpRequest(page.port, "GET", index, {"Host: " + page.host, "Origin:"}).status;
    // Two Content-Length headers get 400. The headers of that answer are also checked for
    // X-Frame-Options, stored in the map as a bool that reads back as 1.
    const auto twoLengths =
        httpRequest(page.port, "GET", index, {"Host: " + page.host, "Content-Length: 0", "Content-Length: 1"});
    statuses["two lengths"] = twoLengths.status;
    statuses["security headers on the HTTP layer's answer"] =
        twoLengths.headers.find("\r\nX-Frame-Options: DENY") != std::string::npos;

    EventChannel channel;
    statuses["channel"] = channel.open(page);
    EventChannel second;
    // Opened while the first channel is still open, so it gets 409.
    statuses["second channel"] = second.open(page);
    session = channel.session();
    echoed = testing::callNative(page, session, "Echo", "[1,\"two\"]").body;
    // A session value the engine never issued also gets 409.
    statuses["stale session"] = testing::callNative(page, "not-" + session, "Echo", "[]").status;
  });
  EXPECT_EQ(statuses["ours"], 200);
  EXPECT_EQ(statuses["no token"], 403);
  EXPECT_EQ(statuses["wrong token"], 403);
  EXPECT_EQ(statuses["foreign Host"], 403);
  EXPECT_EQ(statuses["foreign Origin"], 403);
  EXPECT_EQ(statuses["missing file"], 404);
  EXPECT_EQ(statuses["escaped line end"], 403);
  EXPECT_EQ(statuses["empty Origin"], 403);
  EXPECT_EQ(statuses["two lengths"], 400);
  EXPECT_EQ(statuses["security headers on the HTTP layer's answer"], 1);
  EXPECT_EQ(statuses["channel"], 200);
  EXPECT_EQ(statuses["second channel"], 409);
  EXPECT_EQ(statuses["stale session"], 409);
  EXPECT_FALSE(session.empty());
  // The engine wraps the host's Echo output in a handled/result object.
  EXPECT_EQ(echoed, "{\"handled\":true,\"result\":[1,\"two\"]}");
  EXPECT_TRUE(host.logged("refused GET request: foreign Host \"attacker.example\""));
  EXPECT_TRUE(host.logged("refused GET request: foreign Origin \"http://attacker.example\""));
  EXPECT_TRUE(host.logged("refused GET request: missing or wrong token"));
}

TEST_F(EngineTest, ThePagesCallsShareOneKeptConnectionThatARefusalCloses) {
  std::vector<int> statuses;
  std::string lastBody;
  bool closedAfterRefusal = false;
  runClient([&] {
    EventChannel channel;
    testing::KeptConnection kept;
    if (channel.open(page) != 200 || !kept.open(page.port)) return;
    // Fifty calls on one kept connection must each get 200. The 51st request reuses it without the
    // token path.
    for (int i = 0; i < 50; ++i) {
      const auto answer = testing::callNative(kept, page, channel.session(), "Echo", "[" + std::to_string(i) + "]");
      statuses.push_back(answer.status);
      lastBody = answer.body;
    }
    statuses.push_back(kept.request("GET", "/index.html", {"Host: " + page.host}).status);
    // After the 403, the server must close that same connection within 5 s.
    closedAfterRefusal = kept.closedByServer(5000);
  });
  ASSERT_EQ(statuses.size(), 51u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(statuses[i], 200) << "call " << i;
  EXPECT_EQ(lastBody, "{\"handled\":true,\"result\":[49]}");
  EXPECT_EQ(statuses[50], 403);
  EXPECT_TRUE(closedAfterRefusal);
}

TEST_F(EngineTest, ThePagesCallsAreAnsweredWhileThirtyClientsTrickleTheirHeaders) {
  int keptStatus = 0;
  int newStatus = 0;
  runClient([&] {
    EventChannel channel;
    testing::KeptConnection kept;
    if (channel.open(page) != 200 || !kept.open(page.port)) return;
    if (testing::callNative(kept, page, channel.session(), "Echo", "[0]").status != 200) return;
    std::vector<std::unique_ptr<testing::KeptConnection>> slow;
    // Thirty connections each send a request line and a header cut off after "Ho", then go quiet.
    for (int i = 0; i < 30; ++i) {
      slow.push_back(std::make_unique<testing::KeptConnection>());
      slow.back()->open(page.port);
      slow.back()->sendRaw("GET " + page.path("index.html") + " HTTP/1.1\r\nHo");
    }
    const std::string body = "{\"session\":\"" + channel.session() + "\",\"name\":\"Echo\",\"args\":[1]}";
    const std::vector<std::string> headers = {"Host: " + page.host, "Origin: " + page.origin,
                                              "Content-Type: application/json"};
    // Less than the slow clients' head deadline (5 s): the calls did not
    // wait for them to be cut.
    keptStatus = kept.request("POST", page.path("~engine/call"), headers, body, 4000).status;
    newStatus = httpRequest(page.port, "POST", page.path("~engine/call"), headers, body, 4000).status;
  });
  EXPECT_EQ(keptStatus, 200);
  EXPECT_EQ(newStatus, 200);
  // Shows that the server dropped one of the stalled connections to make room, while the kept and
  // new calls were still answered.
  EXPECT_TRUE(host.logged("page server: closed a connection that showed no token in time, for a newer one"));
}

TEST_F(EngineTest, AFloodOfRefusedRequestsWritesOnlyTheFirstLinesOfItsKind) {
  int refused = 0;
  runClient([&] {
    // One hundred tokenless requests, each refused with 403.
    for (int i = 0; i < 100; ++i) {
      refused += httpRequest(page.port, "GET", "/index.html", {"Host: " + page.host}).status == 403;
    }
  });
  EXPECT_EQ(refused, 100);
  // Held while counting, because log lines are appended under the same lock.
  std::lock_guard<std::mutex> guard(host.lock);
  const auto lines = std::count_if(host.log.begin(), host.log.end(), [](const std::string& line) {
    return line.find("missing or wrong token") != std::string::npos;
  });
  // Only the first 10 refusals of this kind reach the log. The other 90 are silent.
  EXPECT_EQ(lines, 10);
}

TEST_F(EngineTest, TheHostSeesTheMessagesOfTheViewsTopLevelWindow) {
  const HWND window = static_cast<HWND>(host.api->viewWindow(view));
  ASSERT_NE(window, nullptr);
  // A window with no parent is a top-level window. The view's window is also expected to stay
  // hidden.
  EXPECT_EQ(GetParent(window), nullptr);
  EXPECT_FALSE(IsWindowVisible(window));
  SendMessageW(window, WM_DEVICECHANGE, 0x8000 /* DBT_DEVICEARRIVAL */, 0);
  SendMessageW(window, WM_DEVICECHANGE, 0x0007 /* DBT_DEVNODES_CHANGED */, 0);
  // SendMessageW has already run the handler for both messages, so both are recorded, in order, by
  // the time this check runs.
  EXPECT_EQ(host.messages, (std::vector<std::pair<std::uint32_t, std::uintptr_t>>{{WM_DEVICECHANGE, 0x8000},
                                                                                  {WM_DEVICECHANGE, 0x0007}}));
}

TEST_F(EngineTest, TheViewEndsWhenItsPageLeftAndDoesNotComeBack) {
  // A grace period of 200 ms after the page goes, so the view ends soon after the channel closes.
  ASSERT_EQ(host.api->setOption(view, ENGINE_OPTION_PAGE_GRACE_MS, 200), 0);
  runClient([&] {
    EventChannel channel;
    // The channel closes when `channel` is destroyed at the end of the client.
    channel.open(page);
  });
  // The channel closed: the window goes and the message loop gets its quit.
  g_quitSeen = false;
  const bool ended = pumpUntil([&] { return host.destroyed && g_quitSeen; });
  EXPECT_TRUE(ended);
  // Once the view has ended, page calls report ENGINE_CALL_NOT_DELIVERED.
  EXPECT_EQ(host.api->callPage(view, "Late", "[]", 2, nullptr, nullptr), ENGINE_CALL_NOT_DELIVERED);
  // The port no longer answers within 2 s; httpRequest then gives status 0.
  EXPECT_EQ(httpRequest(page.port, "GET", page.path("index.html"), {"Host: " + page.host}, {}, 2000).status, 0);
}

}  // namespace
}  // namespace velmora
