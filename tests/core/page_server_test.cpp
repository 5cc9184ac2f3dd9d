/*
 * Tests the local HTTP server that serves the page under a secret path token. It checks the token,
 * the Host, the Origin, the method and the path on every request, and carries calls both ways
 * between the page and the program. Page-to-program calls arrive as POSTs that need the session of
 * the one open event-stream channel. Program-to-page notifications go through the Bridge, which
 * queues them for the channel, and each waits until the page replies or the channel ends. A test
 * hook, off by default, lets a POST start such a notification and wait for its outcome on the
 * manual clock.
 */
#include "engine/page_server.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <thread>

#include "engine/http_response.h"
#include "manual_clock.h"

namespace velmora::engine {
namespace {

using namespace std::chrono_literals;

// The wrong-token case below differs from this only in its last character.
constexpr char kToken[] = "0123456789abcdef0123456789abcdef";
constexpr char kHost[] = "127.0.0.1:4242";

// Every write succeeds. alive() turns false once the allowed number of writes is reached, which
// ends the stream.
class RecordingSink final : public StreamSink {
 public:
  explicit RecordingSink(std::size_t writesAllowed) : m_allowed(writesAllowed) {}
  bool write(std::string_view bytes) override {
    writes.emplace_back(bytes);
    return true;
  }
  bool alive() override { return writes.size() < m_allowed; }
  std::vector<std::string> writes;

 private:
  std::size_t m_allowed;
};

class PageServerTest : public ::testing::Test {
 protected:
  // The members used by these lambdas and the bridge are declared before server, so they exist
  // when it is built. The call handler answers only GetLang.
  PageServerTest()
      : server(
            {kToken, 4242, 0ms}, bridge,
            [this](const std::string& url) -> std::optional<std::string> {
              const auto found = files.find(url);
              if (found == files.end()) return std::nullopt;
              return found->second;
            },
            [this](const std::string& name, const std::string& arguments) {
              calls.push_back(name + arguments);
              if (name == "GetLang") return CallAnswer{CallAnswer::Handled, "\"en\""};
              return CallAnswer{CallAnswer::NotHandled, {}};
            },
            [this](const std::string& line) { log.push_back(line); }, "// bridge script") {}

  // Adds the one Host header every check wants, and for a POST the JSON content type the server
  // requires.
  static HttpRequest request(std::string method, std::string path, std::string body = {}) {
    HttpRequest r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.headers = {{"Host", kHost}};
    if (r.method == "POST") r.headers.emplace_back("Content-Type", "application/json");
    r.body = std::move(body);
    return r;
  }
  static std::string page(const std::string& rest) { return std::string("/") + kToken + "/" + rest; }

  // Opens the one channel and keeps its reply alive in channels. The session id returned is the
  // one the bridge just made from the counter.
  std::string connect() {
    HttpReply reply = server.handle(request("GET", page("~engine/channel")));
    EXPECT_EQ(reply.status, 200);
    channels.push_back(std::move(reply));
    return "session-" + std::to_string(sessions);
  }

  testing::ManualClock clock;
  int sessions = 0;
  // Session ids run session-1, session-2 and on, one per channel opened.
  Bridge bridge{clock, [this] { return "session-" + std::to_string(++sessions); }};
  std::map<std::string, std::string> files{
      {"this://app/index.html", "<p>page</p>"}, {"this://app/css/main.css", "p{}"}, {"res:logo.png", "PNG"}};
  std::vector<std::string> calls;
  std::vector<std::string> log;
  std::vector<HttpReply> channels;
  PageServer server;
};

TEST_F(PageServerTest, RefusesAndLogsRequestsThatFailAnyCheck) {
  struct Case {
    const char* what;
    HttpRequest request;
    const char* logged;
  };
  auto with = [](HttpRequest r, std::vector<std::pair<std::string, std::string>> headers) {
    r.headers = std::move(headers);
    return r;
  };
  const std::string index = page("index.html");
  const Case cases[] = {
      {"no token", request("GET", "/index.html"), "missing or wrong token"},
      {"wrong token", request("GET", "/0123456789abcdef0123456789abcdeX/index.html"), "missing or wrong token"},
      {"token without slash", request("GET", std::string("/") + kToken), "missing or wrong token"},
      {"foreign Host", with(request("GET", index), {{"Host", "evil.example:4242"}}), "foreign Host \"evil.example"},
      {"localhost", with(request("GET", index), {{"Host", "localhost:4242"}}), "foreign Host"},
      {"other port", with(request("GET", index), {{"Host", "127.0.0.1:80"}}), "foreign Host"},
      {"no Host", with(request("GET", index), {}), "no single Host header"},
      {"two Hosts", with(request("GET", index), {{"Host", kHost}, {"host", kHost}}), "no single Host header"},
      {"foreign Origin", with(request("GET", index), {{"Host", kHost}, {"Origin", "https://evil.example"}}),
       "foreign Origin \"https://evil.example\""},
      {"null Origin", with(request("GET", index), {{"Host", kHost}, {"Origin", "null"}}), "foreign Origin"},
      {"empty Origin", with(request("GET", index), {{"Host", kHost}, {"Origin", ""}}), "foreign Origin \"\""},
      {"form post",
       with(request("POST", page("~engine/call"), "{}"), {{"Host", kHost}, {"Content-Type", "text/plain"}}),
       "a POST that is not JSON"},
      {"put", request("PUT", index), "method PUT"},
      {"control character", request("GET", page("a\nb")), "control characters"},
  };
  // Each refusal gives 403 with exactly one log line naming the failed check, and no call reaches
  // the handler.
  for (const auto& c : cases) {
    log.clear();
    const HttpReply reply = server.handle(c.request);
    EXPECT_EQ(reply.status, 403) << c.what;
    ASSERT_EQ(log.size(), 1u) << c.what;
    EXPECT_NE(log[0].find(c.logged), std::string::npos) << c.what << ": " << log[0];
    EXPECT_TRUE(calls.empty());
  }
}

TEST_F(PageServerTest, ServesThePagesFilesBehindTheToken) {
  HttpRequest ours = request("GET", page("index.html"));
  // An Origin equal to the server's own address passes.
  ours.headers.emplace_back("Origin", "http://127.0.0.1:4242");
  const HttpReply index = server.handle(ours);
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.body, "<p>page</p>");
  EXPECT_EQ(index.contentType, "text/html; charset=utf-8");
  const std::string written = serializeReply(index, false, true);
  EXPECT_NE(written.find("\r\nReferrer-Policy: no-referrer\r\n"), std::string::npos);
  EXPECT_NE(written.find("\r\nCache-Control: no-store\r\n"), std::string::npos);

  // "~res/" maps to "res:" URLs and "~engine/bridge.js" to the script given at construction. Any
  // other "~engine/" name, or a file missing from the map, gives 404.
  EXPECT_EQ(server.handle(request("GET", page("css/main.css"))).contentType, "text/css; charset=utf-8");
  EXPECT_EQ(server.handle(request("GET", page("~res/logo.png"))).body, "PNG");
  EXPECT_EQ(server.handle(request("GET", page("~engine/bridge.js"))).body, "// bridge script");
  EXPECT_EQ(server.handle(request("GET", page("missing.html"))).status, 404);
  EXPECT_EQ(server.handle(request("GET", page("~engine/other"))).status, 404);
  EXPECT_EQ(server.pageAddress("index.html"), std::string("http://127.0.0.1:4242/") + kToken + "/index.html");
  EXPECT_TRUE(log.empty());
}

TEST_F(PageServerTest, CallsNeedTheOpenPagesSession) {
  const std::string call = page("~engine/call");
  // Without an open channel there is no current session, so the call is refused with 409.
  EXPECT_EQ(server.handle(request("POST", call, R"({"session":"none","name":"GetLang","args":[]})")).status, 409);

  const std::string session = connect();
  ASSERT_FALSE(session.empty());
  const auto body = [&](const char* name, const char* args) {
    return "{\"session\":\"" + session + "\",\"name\":\"" + name + "\",\"args\":" + args + "}";
  };
  const HttpReply handled = server.handle(request("POST", call, body("GetLang", "[]")));
  EXPECT_EQ(handled.status, 200);
  // A handled call wraps the handler's JSON in "result", while an unhandled one gives only handled
  // false.
  EXPECT_EQ(handled.body, R"({"handled":true,"result":"en"})");
  EXPECT_EQ(server.handle(request("POST", call, body("Nope", "[1]"))).body, R"({"handled":false})");
  EXPECT_EQ(calls, (std::vector<std::string>{"GetLang[]", "Nope[1]"}));

  // Bad JSON, args that are not an array, an argument object other than a symbol and an empty name
  // each give 400, and the handler never sees them.
  EXPECT_EQ(server.handle(request("POST", call, "not json")).status, 400);
  EXPECT_EQ(server.handle(request("POST", call, body("GetLang", "{}"))).status, 400);
  EXPECT_EQ(server.handle(request("POST", call, body("GetLang", "[{\"x\":1}]"))).status, 400);
  EXPECT_EQ(server.handle(request("POST", call, body("", "[]"))).status, 400);
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(PageServerTest, TheChannelCarriesHelloNotificationsAndPingsAndEndsTheSession) {
  HttpReply channel = server.handle(request("GET", page("~engine/channel")));
  ASSERT_EQ(channel.status, 200);
  EXPECT_EQ(channel.contentType, "text/event-stream");
  // Only one channel may be open, so a second request gets 409 and is logged.
  EXPECT_EQ(server.handle(request("GET", page("~engine/channel"))).status, 409);

  NotifyOutcome outcome;
  // notify blocks until the page answers or the channel ends, so it runs on its own thread. The
  // loop polls for up to 20000 ms until the notification is queued.
  std::thread sender([&] { outcome = bridge.notify("MakePeProc", "[50]"); });
  for (int i = 0; i < 20000 && bridge.pendingCount() == 0; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(bridge.pendingCount(), 1u);

  RecordingSink sink(3);
  channel.stream(sink);
  ASSERT_EQ(sink.writes.size(), 3u);
  // The stream starts with the retry time and the hello carrying the session and page state. Next
  // comes the queued call with id 1, and then a ping.
  EXPECT_EQ(sink.writes[0],
            "retry: 1000\n\nevent: hello\ndata: {\"protocol\":1,\"session\":\"session-1\",\"state\":[]}\n\n");
  EXPECT_EQ(sink.writes[1], "event: call\ndata: {\"id\":1,\"name\":\"MakePeProc\",\"args\":[50]}\n\n");
  EXPECT_EQ(sink.writes[2], ": ping\n\n");

  // Ending the stream ends the session: the waiting notification returns NotDelivered and the
  // session stops being current.
  channel.finished();
  sender.join();
  EXPECT_EQ(outcome.status, NotifyOutcome::NotDelivered);
  EXPECT_FALSE(bridge.isCurrent("session-1"));
  EXPECT_EQ(log, (std::vector<std::string>{"page server: the page connected",
                                           "page server: refused GET request: a page is already open",
                                           "page server: the page left"}));
}

TEST_F(PageServerTest, RepliesEndTheWaitingNotification) {
  const std::string session = connect();
  NotifyOutcome outcome;
  std::thread sender([&] { outcome = bridge.notify("RefreshUDiskInfo", "[0]"); });
  PageEvent event;
  // Pulls the queued notification as the page would, so its id can be replied to.
  ASSERT_EQ(bridge.nextEvent(session, 10s, event), Bridge::Next::Event);

  const std::string reply = page("~engine/reply");
  const auto body = [&](const std::string& rest) {
    return "{\"session\":\"" + session + "\",\"id\":" + std::to_string(event.id) + "," + rest + "}";
  };
  // A "threw" reply needs an "error" text, a "ran" result may not be a non-symbol object, and the
  // status must be one of the known ones.
  EXPECT_EQ(server.handle(request("POST", reply, body(R"("status":"threw")"))).status, 400);
  EXPECT_EQ(server.handle(request("POST", reply, body(R"("status":"ran","result":{"bad":1})"))).status, 400);
  EXPECT_EQ(server.handle(request("POST", reply, body(R"("status":"maybe")"))).status, 400);
  EXPECT_EQ(
      server.handle(request("POST", reply, body(R"("status":"threw","error":"g_usbDisk is not defined")"))).status,
      204);
  sender.join();
  EXPECT_EQ(outcome.status, NotifyOutcome::Threw);
  EXPECT_EQ(outcome.valueJson, R"({"error":"g_usbDisk is not defined"})");
  // The notification was already answered, so any further reply to its id gets 409.
  EXPECT_EQ(server.handle(request("POST", reply, body(R"("status":"missing")"))).status, 409);
}

TEST_F(PageServerTest, TheTestHookIsAbsentUntilTurnedOnAndPassesTheSameChecks) {
  const std::string hook = page("~engine/test/notify");
  const std::string body = R"({"name":"RefreshUDiskInfo","args":[0]})";
  connect();
  // Before enableTestHooks, the hook path answers 404 like any unknown engine path.
  EXPECT_EQ(server.handle(request("POST", hook, body)).status, 404);

  server.enableTestHooks(clock, 1000ms);
  HttpRequest foreign = request("POST", hook, body);
  foreign.headers.emplace_back("Origin", "https://evil.example");
  // Once on, the hook passes the same Origin and token checks as any request. It takes only POST
  // and the same body rules as a call.
  EXPECT_EQ(server.handle(foreign).status, 403);
  EXPECT_EQ(server.handle(request("POST", "/~engine/test/notify", body)).status, 403);
  EXPECT_EQ(server.handle(request("GET", hook)).status, 404);
  EXPECT_EQ(server.handle(request("POST", hook, R"({"name":"","args":[]})")).status, 400);
  EXPECT_EQ(server.handle(request("POST", hook, R"({"name":"F","args":{}})")).status, 400);
  EXPECT_EQ(server.handle(request("POST", hook, R"({"name":"F","args":[{"x":1}]})")).status, 400);
  EXPECT_EQ(bridge.pendingCount(), 0u) << "nothing refused may reach the page";
}

TEST_F(PageServerTest, TheTestHookSendsThroughTheBridgeAndAnswersWithThePagesOutcome) {
  const std::string session = connect();
  server.enableTestHooks(clock, 24h);
  struct Case {
    const char* what;
    NotifyOutcome answer;  // NotDelivered: the page leaves instead
    const char* expected;
  };
  const Case cases[] = {
      {"ran", {NotifyOutcome::Ran, "7"}, R"({"outcome":"ran","result":7})"},
      {"threw", {NotifyOutcome::Threw, R"({"error":"boom"})"}, R"({"outcome":"threw","result":{"error":"boom"}})"},
      {"missing", {NotifyOutcome::Missing, {}}, R"({"outcome":"missing"})"},
      {"page left", {NotifyOutcome::NotDelivered, {}}, R"({"outcome":"not delivered"})"},
  };
  for (const auto& c : cases) {
    std::optional<PageEvent> seen;
    // The page answers while the hook waits; its wait goes through the clock.
    clock.onSleep = [&] {
      PageEvent event;
      if (seen || bridge.nextEvent(session, 10s, event) != Bridge::Next::Event) return;
      seen = event;
      if (c.answer.status == NotifyOutcome::NotDelivered) {
        bridge.closeChannel(session);
      } else {
        EXPECT_TRUE(bridge.reply(session, event.id, c.answer));
      }
    };
    // The hook sends the arguments on as they came, with the symbol, the fraction and the null
    // unchanged.
    const HttpReply reply =
        server.handle(request("POST", page("~engine/test/notify"),
                              R"({"name":"MakeWinToGoProce","args":[50,{"symbol":"E:\\"},1.5,null]})"));
    clock.onSleep = nullptr;
    EXPECT_EQ(reply.status, 200) << c.what;
    EXPECT_EQ(reply.body, c.expected) << c.what;
    ASSERT_TRUE(seen) << c.what;
    EXPECT_EQ(seen->name, "MakeWinToGoProce");
    EXPECT_EQ(seen->argumentsJson, R"([50,{"symbol":"E:\\"},1.5,null])");
  }
}

TEST_F(PageServerTest, TheTestHookGivesUpAfterItsTimeoutWhenThePageNeverRuns) {
  connect();
  server.enableTestHooks(clock, 1000ms);
  const auto before = clock.now();
  // No one answers, so the hook's wait runs until the clock passes 1000 ms and it replies 504. The
  // check allows under 100 ms of overshoot.
  const HttpReply reply = server.handle(request("POST", page("~engine/test/notify"), R"({"name":"F","args":[]})"));
  EXPECT_EQ(reply.status, 504);
  EXPECT_EQ(reply.body, R"({"outcome":"timeout"})");
  EXPECT_GE(clock.now() - before, 1000ms);
  EXPECT_LT(clock.now() - before, 1100ms);
  // The notification itself still waits, as a worker's would, until the bridge ends.
  for (int i = 0; i < 20000 && bridge.pendingCount() == 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(bridge.pendingCount(), 1u);
  // Ends the bridge so the notification still waiting from the hook returns.
  bridge.shutdown();
}

TEST_F(PageServerTest, TheHelloCarriesThePageStateAsTheChannelOpens) {
  HttpReply channel = server.handle(request("GET", page("~engine/channel")));
  ASSERT_EQ(channel.status, 200);
  // Set after the request but before the stream starts: the page gets it.
  bridge.setPageState(R"([{"name":"JobRunning","args":["MakeWinToGo",42]}])");
  RecordingSink sink(1);
  channel.stream(sink);
  ASSERT_EQ(sink.writes.size(), 1u);
  EXPECT_EQ(sink.writes[0],
            "retry: 1000\n\nevent: hello\ndata: {\"protocol\":1,\"session\":\"session-1\",\"state\":"
            "[{\"args\":[\"MakeWinToGo\",42],\"name\":\"JobRunning\"}]}\n\n");
  channel.finished();
}

// A page state is an array of objects holding exactly "name" and "args". The name must be
// non-empty and free of control characters, and the args must be an array whose only allowed
// objects are symbols.
TEST(PageServerParts, APageStateIsAListOfPageCalls) {
  struct Case {
    const char* json;
    bool valid;
  };
  const Case cases[] = {
      {"[]", true},
      {R"([{"name":"RefreshUDiskInfo","args":[0]},{"name":"JobRunning","args":["DownloadFile",100]}])", true},
      {R"([{"name":"AutoRunInfo","args":[[1,{"symbol":"SanDisk"},2,{"symbol":"Ultra"}]]}])", true},
      {"", false},
      {"{}", false},
      {"[1]", false},
      {R"([{"name":"","args":[]}])", false},
      {R"([{"name":"JobRunning"}])", false},
      {R"([{"name":"JobRunning","args":{}}])", false},
      {R"([{"name":"JobRunning","args":[],"extra":1}])", false},
      {R"([{"name":"Job\nRunning","args":[]}])", false},
      {R"([{"name":"JobRunning","args":[{"object":1}]}])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isPageState(c.json), c.valid) << c.json;
  // A 257-character name is refused.
  EXPECT_FALSE(isPageState(R"([{"name":")" + std::string(257, 'a') + R"(","args":[]}])"));
}

TEST(PageServerParts, ContentTypesAndConstantTimeComparison) {
  // The extension is matched regardless of case, and only in the last path part, so a dot in a
  // folder name gives no type.
  EXPECT_EQ(contentTypeFor("a/b/logo.PNG"), "image/png");
  EXPECT_EQ(contentTypeFor("tis/en.tis"), "text/javascript; charset=utf-8");  // the page's scripts
  EXPECT_EQ(contentTypeFor("data/blob.bin"), "application/octet-stream");
  EXPECT_EQ(contentTypeFor("folder.d/file"), "application/octet-stream");
  EXPECT_TRUE(equalsInConstantTime("abc", "abc"));
  EXPECT_FALSE(equalsInConstantTime("abc", "abd"));
  // Strings of different lengths compare unequal in either order.
  EXPECT_FALSE(equalsInConstantTime("abc", "ab"));
  EXPECT_FALSE(equalsInConstantTime("ab", "abc"));
}

}  // namespace
}  // namespace velmora::engine
