/*
 * Drives serveConnection through a scripted client on a manual clock, with a real PageServer and
 * Bridge behind the ConnectionHandlers. ScriptedTransport hands out byte pieces at their scheduled
 * times and advances the clock by every wait it is given. Timeouts and deadlines are therefore
 * measured exactly in virtual time, and each write the server makes is recorded. The tests cover
 * keep-alive reuse, the per-phase deadlines and the HTTP layer's own refusals. They also cover the
 * page server's checks at the wire, Expect: 100-continue, and the chunked event stream that ends
 * its bridge session when the client leaves.
 */
#include "engine/http_connection.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "engine/bridge.h"
#include "engine/page_server.h"
#include "manual_clock.h"

namespace velmora::engine {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

constexpr char kToken[] = "0123456789abcdef0123456789abcdef";
constexpr char kHost[] = "127.0.0.1:4242";

// A client played on the manual clock: each piece of bytes arrives at its
// time; after the last one the client waits (or closes, when told so).
class ScriptedTransport final : public Transport {
 public:
  explicit ScriptedTransport(testing::ManualClock& clock) : m_clock(clock) {}

  // Pieces are delivered in the order they were added, since receive only looks at the front of
  // the deque, so callers add them in time order.
  void at(milliseconds when, std::string bytes) { m_script.push_back({when, std::move(bytes)}); }
  void closeAfterScript() { m_closeAtEnd = true; }

  // Delivers at most one piece per call. With the script used up it reports Closed if told to,
  // else spends the whole wait and reports Nothing. A piece due after now plus wait also costs the
  // full wait. Otherwise the clock jumps forward to the piece's time, never backwards. Example: at
  // 0 ms with a 5000 ms wait and a piece due at 4900 ms, the clock moves to 4900 ms and Data is
  // returned.
  Received receive(std::string& into, milliseconds wait) override {
    if (m_script.empty()) {
      if (m_closeAtEnd) return Received::Closed;
      m_clock.advance(wait);
      return Received::Nothing;
    }
    const auto& next = m_script.front();
    // A piece due exactly at now plus wait still arrives within this call.
    if (next.when > m_clock.now() + wait) {
      m_clock.advance(wait);
      return Received::Nothing;
    }
    if (next.when > m_clock.now()) m_clock.advance(next.when - m_clock.now());
    into += next.bytes;
    m_script.pop_front();
    return Received::Data;
  }
  bool send(std::string_view bytes) override {
    sent.emplace_back(bytes);
    return true;
  }
  // True for the first aliveChecks calls, false after; the counter keeps falling below zero, so
  // with the default 0 the first check already fails.
  bool alive() override { return aliveChecks-- > 0; }

  // One entry per send call, so the number of entries is the number of writes the server made.
  std::vector<std::string> sent;
  int aliveChecks = 0;

 private:
  struct Piece {
    milliseconds when;
    std::string bytes;
  };
  testing::ManualClock& m_clock;
  std::deque<Piece> m_script;
  bool m_closeAtEnd = false;
};

// Builds a whole GET head under the token prefix with the Host the page server is set up for;
// extra header lines go just before the blank line.
std::string get(const std::string& rest, const std::string& extra = {}) {
  return "GET /" + std::string(kToken) + "/" + rest + " HTTP/1.1\r\nHost: " + kHost + "\r\n" + extra + "\r\n";
}

// A POST to the engine call endpoint whose JSON body names a session and a function with no
// arguments; Content-Length is the body's byte count.
std::string call(const std::string& session, const std::string& name) {
  const std::string body = "{\"session\":\"" + session + "\",\"name\":\"" + name + "\",\"args\":[]}";
  return "POST /" + std::string(kToken) + "/~engine/call HTTP/1.1\r\nHost: " + kHost +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A status line reads "HTTP/1.1 " then three digits, so the code sits at offsets 9 to 11.
int statusOf(const std::string& reply) { return std::stoi(reply.substr(9, 3)); }

// Searches only the head, up to the first blank line, so text in a body cannot satisfy the check.
bool hasSecurityHeaders(const std::string& reply) {
  const auto head = reply.substr(0, reply.find("\r\n\r\n"));
  for (const char* header : {"Cache-Control: no-store", "X-Content-Type-Options: nosniff",
                             "Referrer-Policy: no-referrer", "X-Frame-Options: DENY"}) {
    if (head.find(header) == std::string::npos) return false;
  }
  return true;
}

// The real page server behind the HTTP layer.
class HttpConnectionTest : public ::testing::Test {
 protected:
  // The page loader knows only index.html. The call host answers GetLang, declines everything else
  // and records every name it receives. Log lines are collected for the tests to inspect.
  HttpConnectionTest()
      : pages(
            {kToken, 4242, 0ms, &clock}, bridge,
            [](const std::string& url) -> std::optional<std::string> {
              if (url == "this://app/index.html") return std::string("<p>page</p>");
              return std::nullopt;
            },
            [this](const std::string& name, const std::string&) {
              calls.push_back(name);
              if (name == "GetLang") return CallAnswer{CallAnswer::Handled, "\"en\""};
              return CallAnswer{CallAnswer::NotHandled, {}};
            },
            [this](const std::string& line) { log.push_back(line); }, "// bridge") {
    // The handlers route the connection layer to this page server; proven only counts how often it
    // is called.
    handlers.handle = [this](const HttpRequest& request) { return pages.handle(request); };
    handlers.showsToken = [this](const HttpRequest& request) { return pages.carriesToken(request); };
    handlers.proven = [this] { ++proven; };
    handlers.refused = [this](const std::string& kind, const std::string& line) {
      pages.refusedByTransport(kind, line);
    };
  }

  void serve() { serveConnection(client, clock, Deadlines{}, handlers); }

  testing::ManualClock clock;
  // Every session the bridge creates is named "s-1", which the call helpers and the hello event
  // rely on.
  Bridge bridge{clock, [] { return std::string("s-1"); }};
  std::vector<std::string> calls;
  std::vector<std::string> log;
  // Declared after clock, bridge, calls and log, which its constructor receives or its callbacks
  // use, so those members are built first.
  PageServer pages;
  ConnectionHandlers handlers;
  int proven = 0;
  ScriptedTransport client{clock};
};

// A hundred calls a second apart share one connection, then a GET asks to close. Each reply must
// be one write, and only the last may say close. The host must see every call, and proven must
// fire once for the whole connection.
TEST_F(HttpConnectionTest, KeptAliveRequestsEachGetOneWriteWithoutALimitOnTheirNumber) {
  ASSERT_TRUE(bridge.openChannel());
  for (int i = 0; i < 100; ++i) client.at(milliseconds(i * 1000), call("s-1", "GetLang"));
  client.at(100s, get("index.html", "Connection: close\r\n"));
  serve();
  ASSERT_EQ(client.sent.size(), 101u) << "one write per reply";
  for (int i = 0; i < 100; ++i) {
    const std::string& reply = client.sent[i];
    EXPECT_EQ(reply.substr(0, 15), "HTTP/1.1 200 OK");
    // 30 is the byte length of {"handled":true,"result":"en"}, the body checked below.
    EXPECT_NE(reply.find("Content-Length: 30\r\n"), std::string::npos);
    EXPECT_EQ(reply.find("Connection: close"), std::string::npos);
    EXPECT_EQ(reply.substr(reply.size() - 30), R"({"handled":true,"result":"en"})");
  }
  EXPECT_NE(client.sent.back().find("Connection: close\r\n"), std::string::npos);
  EXPECT_EQ(calls.size(), 100u);
  EXPECT_EQ(proven, 1);
}

TEST_F(HttpConnectionTest, HeadersHaveAWholeDeadlineHoweverSlowlyTheyTrickle) {
  const std::string request = get("index.html");
  // The request line at once, then one byte a second: each byte comes well
  // within any per-read timeout, the whole head never within 5 s.
  client.at(0ms, request.substr(0, 40));
  // Byte i arrives at (i − 39) s, so byte 40 comes at 1 s and byte 41 at 2 s. Far more bytes
  // remain than 5 s allow, and the head deadline cuts the request off.
  for (std::size_t i = 40; i < request.size(); ++i) client.at(milliseconds((i - 39) * 1000), request.substr(i, 1));
  serve();
  ASSERT_EQ(client.sent.size(), 1u);
  EXPECT_EQ(statusOf(client.sent[0]), 408);
  EXPECT_TRUE(hasSecurityHeaders(client.sent[0]));
  EXPECT_NE(client.sent[0].find("Connection: close"), std::string::npos);
  // The clock stops at the deadline itself, not at any later byte, so the 408 is sent while bytes
  // are still due.
  EXPECT_EQ(clock.now(), 5000ms);
  EXPECT_EQ(proven, 0);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "page server: refused a request (408): request headers not sent in time");
}

TEST_F(HttpConnectionTest, DeadlinesForANewConnectionTheBodyAndAKeptConnection) {
  struct Case {
    const char* what;
    std::vector<std::pair<milliseconds, std::string>> script;
    std::vector<int> statuses;
    milliseconds endsAt;
  };
  const std::string post = call("s-1", "GetLang");
  // Offset just past the blank line, splitting the POST into its head and its body.
  const auto bodyAt = post.find("\r\n\r\n") + 4;
  // Deadlines run in sequence. A body due at 10900 ms is 9.9 s after its head at 1000 ms, so it is
  // answered, and the kept connection then idles 30 s to 40900 ms. A body at 11001 ms misses 1000
  // + 10000, so the 408 goes out at 11000 ms. A second request at 29999 ms is within the 30 s idle
  // wait, so the connection ends at 59999 ms. A head begun at 20000 ms gets its own 5 s, to 25000
  // ms.
  const Case cases[] = {
      {"a new connection that sends nothing closes after 5 s", {}, {}, 5000ms},
      {"the head's deadline runs from the connection's start", {{4900ms, "GET /"}}, {408}, 5000ms},
      {"a body gets 10 s after its head",
       {{1000ms, post.substr(0, bodyAt)}, {10900ms, post.substr(bodyAt)}},
       {200},
       40900ms},
      {"a body late by then is refused",
       {{1000ms, post.substr(0, bodyAt)}, {11001ms, post.substr(bodyAt)}},
       {408},
       11000ms},
      {"a kept connection waits 30 s for its next request", {{0ms, post}, {29999ms, post}}, {200, 200}, 59999ms},
      {"the next request's head has its own 5 s", {{0ms, post}, {20000ms, "GET /"}}, {200, 408}, 25000ms},
  };
  for (const auto& c : cases) {
    ScriptedTransport transport(clock);
    // Times are offsets from the clock at the start of each case, since the shared clock keeps
    // running across cases.
    for (const auto& [when, bytes] : c.script) transport.at(clock.now() + when, bytes);
    const auto start = clock.now();
    // Opens the bridge channel before each case, as the other tests do before sending calls for
    // s-1.
    bridge.openChannel();
    serveConnection(transport, clock, Deadlines{}, handlers);
    std::vector<int> statuses;
    for (const auto& reply : transport.sent) statuses.push_back(statusOf(reply));
    EXPECT_EQ(statuses, c.statuses) << c.what;
    EXPECT_EQ(clock.now() - start, c.endsAt) << c.what;
  }
}

// Four requests the HTTP layer refuses before the page server sees them: conflicting lengths, an
// overlong target, an oversized length and a chunked body. Each must get one reply that carries
// the security headers and closes the connection.
TEST_F(HttpConnectionTest, TheHttpLayersOwnAnswersCarryTheSecurityHeadersAndClose) {
  const std::string twoLengths =
      "POST /" + std::string(kToken) + "/~engine/call HTTP/1.1\r\nHost: " + kHost +
      "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nContent-Length: 20\r\n\r\n{}";
  const std::pair<std::string, int> cases[] = {
      {twoLengths, 400},
      {"GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n", 414},
      {"POST / HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n", 413},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
  };
  for (const auto& [bytes, status] : cases) {
    ScriptedTransport transport(clock);
    transport.at(clock.now(), bytes);
    transport.at(clock.now(), get("index.html"));  // never read: the connection closes
    serveConnection(transport, clock, Deadlines{}, handlers);
    ASSERT_EQ(transport.sent.size(), 1u) << status;
    EXPECT_EQ(statusOf(transport.sent[0]), status);
    EXPECT_TRUE(hasSecurityHeaders(transport.sent[0])) << transport.sent[0];
    EXPECT_NE(transport.sent[0].find("Connection: close"), std::string::npos);
  }
  // Not even the POST to the call endpoint reaches the call host.
  EXPECT_TRUE(calls.empty());
}

// These requests pass the parser but are refused by the page server. Escaped CR or LF in the path,
// an empty Origin, PUT or PATCH without a length and a missing token all get 403. HEAD of a page
// gets 200. Each is answered without the clock moving, and each closes its connection.
TEST_F(HttpConnectionTest, TheProtocolsRulesAtTheWire) {
  ASSERT_TRUE(bridge.openChannel());
  const std::string token = std::string("/") + kToken + "/";
  const std::string host = std::string("Host: ") + kHost + "\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"carriage return escaped in the path", "GET " + token + "a%0db HTTP/1.1\r\n" + host + "\r\n", 403},
      {"line feed escaped in the path", "GET " + token + "a%0Ab HTTP/1.1\r\n" + host + "\r\n", 403},
      {"an empty Origin", "GET " + token + "index.html HTTP/1.1\r\n" + host + "Origin:\r\n\r\n", 403},
      {"PUT without a length is answered at once", "PUT " + token + "index.html HTTP/1.1\r\n" + host + "\r\n", 403},
      {"PATCH without a length too", "PATCH " + token + "x HTTP/1.1\r\n" + host + "\r\n", 403},
      {"no token", "GET /index.html HTTP/1.1\r\n" + host + "\r\n", 403},
      {"HEAD of a page file", "HEAD " + token + "index.html HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 200},
  };
  for (const auto& c : cases) {
    ScriptedTransport transport(clock);
    transport.at(clock.now(), c.request);
    transport.at(clock.now(), get("index.html"));  // a refused request's connection closes
    const auto start = clock.now();
    serveConnection(transport, clock, Deadlines{}, handlers);
    ASSERT_EQ(transport.sent.size(), 1u) << c.what;
    EXPECT_EQ(statusOf(transport.sent[0]), c.status) << c.what;
    EXPECT_EQ(clock.now(), start) << c.what << ": answered without waiting";
    EXPECT_TRUE(hasSecurityHeaders(transport.sent[0])) << c.what;
  }
  // HEAD: the length of the file, no body.
  ScriptedTransport head(clock);
  // 11 is the length of "<p>page</p>", the only page the loader serves; the reply must end at the
  // head's blank line with no body after it.
  head.at(clock.now(), "HEAD " + token + "index.html HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n");
  serveConnection(head, clock, Deadlines{}, handlers);
  ASSERT_EQ(head.sent.size(), 1u);
  EXPECT_NE(head.sent[0].find("Content-Length: 11\r\n"), std::string::npos);
  EXPECT_EQ(head.sent[0].substr(head.sent[0].size() - 4), "\r\n\r\n");
}

TEST_F(HttpConnectionTest, ANameWithANulIsNoOtherName) {
  ASSERT_TRUE(bridge.openChannel());
  // The JSON escape puts a NUL inside the name, so the name must not be read as "GetLang" cut
  // short at the NUL.
  client.at(0ms, call("s-1", "GetLang\\u0000x"));
  client.closeAfterScript();
  serve();
  ASSERT_EQ(client.sent.size(), 1u);
  // 17 is the length of {"handled":false}, the body expected when no host handled the call.
  EXPECT_EQ(client.sent[0].substr(client.sent[0].size() - 17), R"({"handled":false})");
  EXPECT_TRUE(calls.empty()) << "the host never sees the name cut short";
}

TEST_F(HttpConnectionTest, AnExpectingClientIsToldToGoOn) {
  ASSERT_TRUE(bridge.openChannel());
  std::string request = call("s-1", "GetLang");
  // Inserted before the last CRLF, so the Expect header becomes the final header line.
  request.insert(request.find("\r\n\r\n") + 2, "Expect: 100-continue\r\n");
  const auto bodyAt = request.find("\r\n\r\n") + 4;
  client.at(0ms, request.substr(0, bodyAt));
  client.at(10ms, request.substr(bodyAt));
  client.closeAfterScript();
  serve();
  ASSERT_EQ(client.sent.size(), 2u);
  // The interim 100 Continue is its own write, sent before the body arrives 10 ms later and before
  // the final reply.
  EXPECT_EQ(client.sent[0], "HTTP/1.1 100 Continue\r\n\r\n");
  EXPECT_EQ(statusOf(client.sent[1]), 200);
}

TEST_F(HttpConnectionTest, TheChannelStreamsInChunksAndEndsTheSessionWhenItsClientGoes) {
  client.at(0ms, get("~engine/channel"));
  // The stream survives one liveness check and the next fails, which ends it with the zero-length
  // chunk and ends session s-1.
  client.aliveChecks = 1;
  serve();
  ASSERT_GE(client.sent.size(), 3u);
  EXPECT_EQ(client.sent[0].substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_NE(client.sent[0].find("Content-Type: text/event-stream\r\n"), std::string::npos);
  EXPECT_NE(client.sent[0].find("Transfer-Encoding: chunked\r\n"), std::string::npos);
  EXPECT_TRUE(hasSecurityHeaders(client.sent[0]));
  const std::string hello = client.sent[1];
  // The hello event is framed as one chunk: a hex size line, then the SSE retry and hello event,
  // then the chunk's closing CRLF; the search starts after the size line.
  EXPECT_NE(
      hello.find("\r\nretry: 1000\n\nevent: hello\ndata: {\"protocol\":1,\"session\":\"s-1\",\"state\":[]}\n\n\r\n"),
      std::string::npos);
  EXPECT_EQ(client.sent.back(), "0\r\n\r\n");
  EXPECT_FALSE(bridge.isCurrent("s-1")) << "the page's session ended with its connection";
}

}  // namespace
}  // namespace velmora::engine
