/*
 * Tests HttpRequestParser on its own: bytes are fed in, progress is read, then a complete request
 * is taken or failureStatus is read. Each table case runs twice, in one feed and one byte per
 * feed. A seeded random test compares parses of the same bytes cut at different points, so results
 * must not depend on how input is split. Requests sent back to back in one buffer are taken one
 * after another.
 */
#include "engine/http_request_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::engine {
namespace {

using Progress = HttpRequestParser::Progress;

// A flat view of one parse, so whole-feed and byte-by-byte results compare field by field;
// keepAlive defaults to true so unfinished and failed outcomes compare equal.
struct Outcome {
  Progress progress;
  int status = 0;  // Failed only
  std::string method;
  std::string path;
  std::string body;
  bool keepAlive = true;
};

Outcome failed(int status) { return {Progress::Failed, status, "", "", "", true}; }
// Also the starting point in parse, which keeps these defaults for every field a non-complete
// parse leaves unset.
Outcome waiting(Progress progress) { return {progress, 0, "", "", "", true}; }

// Reads the status only when Failed and the request fields only when Complete; take is called
// once, so any later request in the bytes is ignored.
Outcome parse(const std::string& bytes, bool byteByByte, HttpLimits limits = {}) {
  HttpRequestParser parser(limits);
  if (byteByByte) {
    for (char c : bytes) parser.feed(std::string_view(&c, 1));
  } else {
    parser.feed(bytes);
  }
  Outcome outcome = waiting(parser.progress());
  if (outcome.progress == Progress::Failed) outcome.status = parser.failureStatus();
  if (outcome.progress == Progress::Complete) {
    const ParsedRequest request = parser.take();
    outcome.method = request.request.method;
    outcome.path = request.request.path;
    outcome.body = request.request.body;
    outcome.keepAlive = request.keepAlive;
  }
  return outcome;
}

TEST(HttpRequestParser, ReadsRequestsAndRefusesWhatItDoesNotTake) {
  struct Case {
    const char* what;
    std::string bytes;
    Outcome expected;
  };
  // Sized past the default limits, as their 414 and 431 expectations show.
  const std::string longTarget = "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n";
  const std::string longHeaders = "GET / HTTP/1.1\r\nX: " + std::string(17000, 'a') + "\r\n\r\n";
  // The query is dropped from the path, and lone LFs and leading empty lines are accepted. Equal
  // repeated lengths such as "2" and "02" count as one. Escapes decode to raw CR, LF and NUL here,
  // and later checks judge those bytes. A PUT without a length completes with an empty body. Any
  // "close" token in a Connection list, or HTTP/1.0, turns keep-alive off.
  const Case cases[] = {
      {"plain GET",
       "GET /t/index.html?x=1 HTTP/1.1\r\nHost: h\r\n\r\n",
       {Progress::Complete, 0, "GET", "/t/index.html", "", true}},
      {"lone line feeds", "GET /a HTTP/1.1\nHost: h\n\n", {Progress::Complete, 0, "GET", "/a", "", true}},
      {"empty lines before", "\r\n\r\nGET /a HTTP/1.1\r\n\r\n", {Progress::Complete, 0, "GET", "/a", "", true}},
      {"POST with its body",
       "POST /c HTTP/1.1\r\nContent-Length: 4\r\n\r\n{}{}",
       {Progress::Complete, 0, "POST", "/c", "{}{}", true}},
      {"the same length twice",
       "POST /c HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 02\r\n\r\n{}",
       {Progress::Complete, 0, "POST", "/c", "{}", true}},
      {"percent escapes",
       "GET /a%20b/%0d%0A%00 HTTP/1.1\r\n\r\n",
       {Progress::Complete, 0, "GET", std::string("/a b/\r\n\0", 8), "", true}},
      {"no length: no body", "PUT /x HTTP/1.1\r\nHost: h\r\n\r\n", {Progress::Complete, 0, "PUT", "/x", "", true}},
      {"Connection: close",
       "GET / HTTP/1.1\r\nConnection: Keep-Alive, Close\r\n\r\n",
       {Progress::Complete, 0, "GET", "/", "", false}},
      {"HTTP/1.0 closes", "GET / HTTP/1.0\r\n\r\n", {Progress::Complete, 0, "GET", "/", "", false}},
      {"head not ended", "GET / HTTP/1.1\r\nHost: h\r\n", waiting(Progress::Head)},
      {"body not all there", "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\n12345", waiting(Progress::Body)},
      {"two different lengths", "POST /c HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}", failed(400)},
      {"a signed length", "POST /c HTTP/1.1\r\nContent-Length: +2\r\n\r\n{}", failed(400)},
      {"a length list", "POST /c HTTP/1.1\r\nContent-Length: 2, 2\r\n\r\n{}", failed(400)},
      {"a body too long", "POST /c HTTP/1.1\r\nContent-Length: 4194305\r\n\r\n", failed(413)},
      {"a length past 64 bits", "POST /c HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", failed(413)},
      {"chunked body", "POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", failed(501)},
      {"target too long", longTarget, failed(414)},
      {"headers too long", longHeaders, failed(431)},
      {"bad escape", "GET /a%2 HTTP/1.1\r\n\r\n", failed(400)},
      {"bad escape digits", "GET /a%zz HTTP/1.1\r\n\r\n", failed(400)},
      {"raw control in target", "GET /a\tb HTTP/1.1\r\n\r\n", failed(400)},
      {"raw non-ASCII in target", "GET /\xC3\xA9 HTTP/1.1\r\n\r\n", failed(400)},
      {"absolute target", "GET http://127.0.0.1/ HTTP/1.1\r\n\r\n", failed(400)},
      {"two spaces", "GET  / HTTP/1.1\r\n\r\n", failed(400)},
      {"no version", "GET /\r\n\r\n", failed(400)},
      {"HTTP/2.0", "GET / HTTP/2.0\r\n\r\n", failed(505)},
      {"space before colon", "GET / HTTP/1.1\r\nHost : h\r\n\r\n", failed(400)},
      {"folded header", "GET / HTTP/1.1\r\nX: a\r\n b\r\n\r\n", failed(400)},
      {"no colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", failed(400)},
      {"NUL in a value", std::string("GET / HTTP/1.1\r\nX: a\0b\r\n\r\n", 26), failed(400)},
      {"bare CR in a line", "GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", failed(400)},
      {"unknown expectation", "GET / HTTP/1.1\r\nExpect: magic\r\n\r\n", failed(417)},
  };
  for (const auto& c : cases) {
    // Both ways must agree on every field, so a boundary falling inside a CRLF, an escape or a
    // header changes nothing.
    for (const bool byteByByte : {false, true}) {
      const Outcome got = parse(c.bytes, byteByByte);
      const std::string what = std::string(c.what) + (byteByByte ? " (byte by byte)" : "");
      // ASSERT stops this case on a progress mismatch, since the other fields follow from it.
      ASSERT_EQ(got.progress, c.expected.progress) << what;
      EXPECT_EQ(got.status, c.expected.status) << what;
      EXPECT_EQ(got.method, c.expected.method) << what;
      EXPECT_EQ(got.path, c.expected.path) << what;
      EXPECT_EQ(got.body, c.expected.body) << what;
      EXPECT_EQ(got.keepAlive, c.expected.keepAlive) << what;
    }
  }
}

TEST(HttpRequestParser, KeepsHeadersAsSentAndReadsRequestsThatFollowEachOther) {
  HttpRequestParser parser;
  // Three requests arrive in one feed: a POST with its body, a GET expecting 100-continue, and the
  // start of a third.
  parser.feed(
      "POST /a HTTP/1.1\r\nHost: 127.0.0.1:1\r\nOrigin:\r\norigin:  x \r\nContent-Length: 2\r\n\r\n{}"
      "GET /b HTTP/1.1\r\nExpect: 100-continue\r\n\r\nGET /c");
  ASSERT_EQ(parser.progress(), Progress::Complete);
  const ParsedRequest first = parser.take();
  EXPECT_EQ(first.request.body, "{}");
  // An empty Origin is a present one, kept for the checks above.
  EXPECT_EQ(first.request.headerValues("ORIGIN"), (std::vector<std::string>{"", "x"}));
  // Header names are matched without regard to case, repeated headers keep their order, and values
  // lose the spaces around them ("  x " gives "x").
  EXPECT_EQ(first.request.headerValues("host"), (std::vector<std::string>{"127.0.0.1:1"}));

  ASSERT_EQ(parser.progress(), Progress::Complete);
  const ParsedRequest second = parser.take();
  EXPECT_EQ(second.request.path, "/b");
  EXPECT_TRUE(second.expectsContinue);
  // The third request's partial line leaves the parser waiting in Head; once it is taken, Idle
  // means nothing is buffered.
  EXPECT_EQ(parser.progress(), Progress::Head);
  EXPECT_EQ(parser.feed(" HTTP/1.1\r\n\r\n"), Progress::Complete);
  EXPECT_EQ(parser.take().request.path, "/c");
  EXPECT_EQ(parser.progress(), Progress::Idle);
}

TEST(HttpRequestParser, TooManyHeadersAreRefused) {
  std::string request = "GET / HTTP/1.1\r\n";
  // 65 short headers, each well within any length limit, so the refusal is for their count.
  for (int i = 0; i < 65; ++i) request += "X-" + std::to_string(i) + ": 1\r\n";
  HttpRequestParser parser;
  EXPECT_EQ(parser.feed(request + "\r\n"), Progress::Failed);
  EXPECT_EQ(parser.failureStatus(), 431);
}

}  // namespace
}  // namespace velmora::engine

namespace velmora::engine {
namespace {

// What a parser read from some bytes: each request, then how it stopped.
std::string readAll(const std::string& bytes, const std::vector<std::size_t>& cuts) {
  // Tight limits, so the long pieces below can run past them.
  HttpRequestParser parser({16, 128, 8, 64});
  std::string seen;
  std::size_t from = 0;
  // Takes every complete request after each feed, so a request that ends mid-buffer is recorded
  // before the next bytes arrive.
  auto drain = [&] {
    while (parser.progress() == Progress::Complete) {
      const ParsedRequest request = parser.take();
      seen += request.request.method + " " + request.request.path + " [" + request.request.body + "] " +
              std::to_string(request.request.headers.size()) + (request.keepAlive ? " keep\n" : " close\n");
    }
  };
  // Each cut ends one feed; the first cut is 0, so the first feed is empty.
  for (std::size_t cut : cuts) {
    parser.feed(std::string_view(bytes).substr(from, cut - from));
    drain();
    from = cut;
  }
  parser.feed(std::string_view(bytes).substr(from));
  drain();
  // The summary includes the final progress and failureStatus, so the way parsing stopped must
  // match too.
  return seen + "stopped " + std::to_string(static_cast<int>(parser.progress())) + " " +
         std::to_string(parser.failureStatus());
}

TEST(HttpRequestParser, WhereTheBytesAreCutNeverChangesWhatIsRead) {
  // Pieces of requests, right and wrong, strung together at random.
  const char* pieces[] = {"GET /a HTTP/1.1\r\n", "POST /b%41?q HTTP/1.1\r\n", "Content-Length: 3\r\n",
                          "Content-Length: 4\r\n", "Host: h\r\n", "Connection: close\r\n", "\r\n", "\n", "abc",
                          "X:\t v \r\n", "%zz", " ", "\r", "HTTP/1.0", "Transfer-Encoding: x\r\n", "\x01", "\xff",
                          "GET /aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "X-Long: bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\r\n"};
  // A linear congruential generator with a fixed seed builds the same inputs on every run, so a
  // failing round can be replayed from its number.
  unsigned seed = 12345;
  const auto next = [&seed](unsigned range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  for (int round = 0; round < 5000; ++round) {
    std::string bytes;
    // Between 1 and 12 pieces per round.
    const unsigned count = 1 + next(12);
    for (unsigned i = 0; i < count; ++i) bytes += pieces[next(sizeof pieces / sizeof *pieces)];
    std::vector<std::size_t> cuts;
    // Cuts every 1 to 5 bytes, so boundaries land inside lines, CRLFs and escapes.
    for (std::size_t at = 0; at < bytes.size(); at += 1 + next(5)) cuts.push_back(at);
    ASSERT_EQ(readAll(bytes, {}), readAll(bytes, cuts)) << "round " << round << ": " << bytes;
  }
}

}  // namespace
}  // namespace velmora::engine
