#include "engine/refusal_log.h"

#include <gtest/gtest.h>

#include "manual_clock.h"

namespace velmora::engine {
namespace {

using namespace std::chrono_literals;

TEST(RefusalLog, AFloodWritesTheFirstLinesOfEachKindThenACountPerWindow) {
  testing::ManualClock clock;
  std::vector<std::string> lines;
  RefusalLog log(clock, [&](const std::string& line) { lines.push_back(line); });

  // 2,000 requests without the token over 8 s, and a few with a foreign Host.
  for (int i = 0; i < 2000; ++i) {
    log.refused("missing or wrong token", "token " + std::to_string(i));
    if (i % 100 == 0) log.refused("foreign Host", "host " + std::to_string(i));
    clock.advance(4ms);
  }
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[0], "token 0");
  EXPECT_EQ(lines[1], "host 0");
  EXPECT_EQ(lines.back(), "host 900");

  log.tick();
  EXPECT_EQ(lines.size(), 20u) << "no count before the window has passed";
  clock.advance(2060ms);
  log.tick();
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(
      lines.back(),
      "page server: refused 2000 more requests in the last 10 s (foreign Host: 10, missing or wrong token: 1990)");
  clock.advance(60s);
  log.tick();
  EXPECT_EQ(lines.size(), 21u) << "nothing to count";

  // Later refusals of a spent kind are counted in a window of their own.
  log.refused("missing or wrong token", "late");
  clock.advance(10s);
  log.refused("a page is already open", "first of its kind");
  ASSERT_EQ(lines.size(), 23u);
  EXPECT_EQ(lines[21], "first of its kind");
  EXPECT_EQ(lines[22], "page server: refused 1 more requests in the last 10 s (missing or wrong token: 1)");
}

}  // namespace
}  // namespace velmora::engine
