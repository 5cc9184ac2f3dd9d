// The page server under pressure, timed under Wine: a page's call over one
// kept-alive connection and over a new connection each, calls while thirty
// clients trickle their headers, and what a flood of requests without the
// token leaves in the log. Run by hand (README, Benchmarks).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/engine_loader_win32.h"
#include "common/paths.h"
#include "loopback_client_win32.h"

using namespace velmora;
using Clock = std::chrono::steady_clock;

namespace {

// Holds what the engine reports back through the host callbacks. The engine side appends to log
// and the client thread reads it, so both go through lock.
struct Host {
  const EngineApi* api = nullptr;
  std::atomic<bool> destroyed{false};
  std::mutex lock;
  std::vector<std::string> log;

  // Fills a table of plain callbacks that capture nothing and reach this Host only through
  // context, so the Host must outlive any view created from the table.
  EngineHost callbacks() {
    EngineHost host = {};
    host.context = this;
    // Every load-data request is answered with ENGINE_LOAD_DISCARD, whatever the URL.
    host.loadData = [](void*, EngineView*, const char*) { return static_cast<int>(ENGINE_LOAD_DISCARD); };
    host.call = [](void*, const char* name, const char* arguments, std::size_t length, EngineTextSink sink,
                   void* sinkContext) {
      // Only GetLang is answered, with the 4-byte JSON string "en"; any other name returns 0, and
      // the arguments are never read.
      if (std::string(name) != "GetLang") return 0;
      (void)arguments;
      (void)length;
      sink(sinkContext, "\"en\"", 4);
      return 1;
    };
    // Set when the engine reports the view gone; main pumps messages after closeView until it sees
    // this.
    host.destroyed = [](void* context, EngineView*) { static_cast<Host*>(context)->destroyed = true; };
    host.log = [](void* context, const char* line) {
      auto* self = static_cast<Host*>(context);
      std::lock_guard<std::mutex> guard(self->lock);
      self->log.push_back(line);
    };
    return host;
  }
  std::vector<std::string> logSince(std::size_t from) {
    std::lock_guard<std::mutex> guard(lock);
    // The start index is clamped to the size, so a from past the end gives an empty copy instead
    // of an iterator beyond end().
    return std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())), log.end());
  }
  std::size_t logSize() {
    std::lock_guard<std::mutex> guard(lock);
    return log.size();
  }
};

// Keeps the calling thread's message queue served while it waits: each pass waits up to 5 ms for
// input, then dispatches everything queued. WM_QUIT is skipped, so only done ends the loop.
void pumpUntil(const std::function<bool()>& done) {
  while (!done()) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message != WM_QUIT) DispatchMessageW(&message);
    }
  }
}

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
  double median = 0, p90 = 0, max = 0;
  int failed = 0;
};

// Sorted, 200 times give median times[100] and p90 times[180]; 20 times give times[10] and
// times[18]. With no times every figure stays 0 and only failed is set.
Figures summarise(std::vector<double> times, int failed) {
  Figures figures;
  figures.failed = failed;
  if (times.empty()) return figures;
  std::sort(times.begin(), times.end());
  figures.median = times[times.size() / 2];
  figures.p90 = times[times.size() * 9 / 10];
  figures.max = times.back();
  return figures;
}

void print(const char* what, std::size_t count, const Figures& figures) {
  std::printf("%-58s median %7.2f ms  p90 %7.2f ms  max %7.2f ms  (%zu calls, %d failed)\n", what, figures.median,
              figures.p90, figures.max, count, figures.failed);
}

// Reads the Linux load average through Wine's Z: drive; when the file gives no line the text is
// "unknown".
std::string loadAverage() {
  std::ifstream file("Z:\\proc\\loadavg");
  std::string line;
  std::getline(file, line);
  return line.empty() ? std::string("unknown") : line;
}

void run(Host& host, const testing::PageAddress& page) {
  std::printf("page server benchmark under Wine; load average before: %s\n", loadAverage().c_str());
  testing::EventChannel channel;
  // Nothing is timed unless the event channel opens with 200, because its session goes into every
  // call body.
  if (channel.open(page) != 200) {
    std::printf("the channel did not open\n");
    return;
  }
  const std::string body = "{\"session\":\"" + channel.session() + "\",\"name\":\"GetLang\",\"args\":[]}";
  const std::vector<std::string> headers = {"Host: " + page.host, "Origin: " + page.origin,
                                            "Content-Type: application/json"};
  const std::string call = page.path("~engine/call");

  constexpr int kCalls = 200;
  testing::KeptConnection kept;
  kept.open(page.port);
  // Twenty untimed calls warm the kept connection before the 200 timed ones.
  for (int i = 0; i < 20; ++i) kept.request("POST", call, headers, body);
  std::vector<double> times;
  int failed = 0;
  for (int i = 0; i < kCalls; ++i) {
    const auto start = Clock::now();
    const bool ok = kept.request("POST", call, headers, body).status == 200;
    times.push_back(millisecondsSince(start));
    failed += !ok;
  }
  print("GetLang over one kept-alive connection:", times.size(), summarise(times, failed));

  times.clear();
  failed = 0;
  for (int i = 0; i < kCalls; ++i) {
    const auto start = Clock::now();
    const bool ok = testing::httpRequest(page.port, "POST", call, headers, body).status == 200;
    times.push_back(millisecondsSince(start));
    failed += !ok;
  }
  print("GetLang on a new connection each:", times.size(), summarise(times, failed));

  // Thirty clients that send a request line and then one header byte a second.
  std::vector<std::unique_ptr<testing::KeptConnection>> slow;
  // Each slow client sends only a request line, so its headers stay unfinished and its connection
  // stays open on the server.
  for (int i = 0; i < 30; ++i) {
    slow.push_back(std::make_unique<testing::KeptConnection>());
    slow.back()->open(page.port);
    slow.back()->sendRaw("GET " + page.path("index.html") + " HTTP/1.1\r\n");
  }
  std::atomic<bool> trickling{true};
  // Sends one header byte to every slow client about once a second; sleeping in 100 ms steps lets
  // the thread see trickling turn false within 100 ms rather than a whole second.
  std::thread trickler([&] {
    while (trickling) {
      for (auto& connection : slow) connection->sendRaw("X");
      for (int i = 0; i < 10 && trickling; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::vector<double> fresh, reused;
  int freshFailed = 0, reusedFailed = 0;
  // Each of the 20 rounds times one call on a new connection and one on the kept one, both with a
  // 10 s limit, so a server held up by the slow clients shows as long times or failures rather
  // than a hang.
  for (int i = 0; i < 20; ++i) {
    auto start = Clock::now();
    freshFailed += testing::httpRequest(page.port, "POST", call, headers, body, 10000).status != 200;
    fresh.push_back(millisecondsSince(start));
    start = Clock::now();
    reusedFailed += kept.request("POST", call, headers, body, 10000).status != 200;
    reused.push_back(millisecondsSince(start));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The trickler is stopped and joined before slow is cleared, because it walks slow on every
  // pass.
  trickling = false;
  trickler.join();
  slow.clear();
  print("while 30 clients trickle headers, on a new connection:", fresh.size(), summarise(fresh, freshFailed));
  print("while 30 clients trickle headers, on the kept connection:", reused.size(), summarise(reused, reusedFailed));

  // A flood of requests without the token, and what it leaves in the log.
  const std::size_t before = host.logSize();
  const auto start = Clock::now();
  int refused = 0;
  for (int i = 0; i < 2000; ++i) {
    // The flood sends only a Host header, with no token, and counts the answers that are 403.
    refused += testing::httpRequest(page.port, "GET", "/index.html", {"Host: " + page.host}).status == 403;
  }
  const double floodSeconds = millisecondsSince(start) / 1000;
  // Each refusal is either a line of its own or in a count; wait for the
  // last count (it comes within the log's 10 s window).
  std::size_t lines = 0, countLines = 0, counted = 0, written = 0;
  std::string lastCount;
  const auto waitFrom = Clock::now();
  // Every 200 ms the new log lines are counted again from zero. The loop ends once the lines
  // account for all 2000 refusals, or after 15 s, longer than the log's 10 s window.
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    lines = countLines = counted = written = 0;
    for (const auto& line : host.logSince(before)) {
      // Only lines that begin with "page server:" count; rfind at position 0 is a prefix test.
      if (line.rfind("page server:", 0) != 0) continue;
      ++lines;
      const std::string kind = "missing or wrong token: ";
      const auto at = line.find(kind);
      // A summary line contains "more requests in the last"; the digits right after "missing or
      // wrong token: " are added to counted, with strtoul stopping at the first non-digit.
      if (line.find("more requests in the last") != std::string::npos) {
        ++countLines;
        if (at != std::string::npos) counted += std::strtoul(line.c_str() + at + kind.size(), nullptr, 10);
        lastCount = line;
      } else if (line.find("missing or wrong token") != std::string::npos) {
        ++written;
      }
    }
  } while (written + counted < 2000 && millisecondsSince(waitFrom) < 15000);
  std::printf("2000 requests without the token in %.1f s (%d answered 403): %zu log lines: %zu as they came, %zu "
              "counts of %zu refusals; the last: %s\n",
              floodSeconds, refused, lines, written, countLines, counted, lastCount.c_str());
  std::printf("load average after: %s\n", loadAverage().c_str());
}

}  // namespace

int main() {
  Host host;
  host.api = loadEngineFrom(programFolder());
  if (!host.api) {
    std::printf("VelmoraEngine.dll was not found beside the benchmark\n");
    return 1;
  }
  const EngineHost callbacks = host.callbacks();
  EngineView* view = host.api->createView(ENGINE_VIEW_MAIN, &callbacks);
  if (!view || host.api->loadPage(view, "this://app/index.html") != 0) return 1;
  char address[256] = {};
  host.api->pageAddress(view, address, sizeof address);
  const auto page = testing::parsePageAddress(address);
  if (!page) return 1;

  std::atomic<bool> finished{false};
  // The client runs on its own thread, leaving the main thread free to pump its messages while the
  // calls go on.
  std::thread client([&] {
    run(host, *page);
    std::fflush(stdout);
    finished = true;
  });
  pumpUntil([&] { return finished.load(); });
  client.join();
  // Closing the view and then pumping until the destroyed callback fires keeps host alive until
  // the engine has finished with it.
  host.api->closeView(view);
  pumpUntil([&] { return host.destroyed.load(); });
  return 0;
}
