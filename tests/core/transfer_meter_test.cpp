// The transfer meter: rate over the last minute between the moments the
// reading changed, the time left only after 30 s, stalls and restarts.
#include "progress/transfer_meter.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

// Feeds readings of a transfer whose true amount is `trueAt(t)`, truncated to
// whole `step`s, every 500 ms from `from` to `to`.
template <typename TrueAt>
void feed(TransferMeter& meter, milliseconds from, milliseconds to, std::int64_t total, std::int64_t step,
          TrueAt trueAt) {
  for (milliseconds t = from; t <= to; t += 500ms) {
    meter.add(t, std::min(total, trueAt(t) / step * step), total, step);
  }
}

TEST(TransferMeterTest, NoRateBeforeTwoChangesAndNoEstimateBefore30Seconds) {
  TransferMeter meter;
  EXPECT_FALSE(meter.ratePerSecond(0ms));
  // The first reading lies somewhere inside its step: no moment of change.
  meter.add(0ms, 40 * kMiB, 100 * kMiB, kMiB);
  meter.add(1000ms, 41 * kMiB, 100 * kMiB, kMiB);
  EXPECT_FALSE(meter.ratePerSecond(1000ms));
  meter.add(2000ms, 43 * kMiB, 100 * kMiB, kMiB);
  EXPECT_DOUBLE_EQ(*meter.ratePerSecond(2000ms), 2.0 * kMiB);
  EXPECT_FALSE(meter.secondsLeft(29999ms));
  feed(meter, 2500ms, 30000ms, 100 * kMiB, kMiB,
       [](milliseconds t) { return 39 * kMiB + 2 * kMiB * t.count() / 1000; });
  ASSERT_TRUE(meter.secondsLeft(30000ms));
  // 99 MiB at 30 s, 1 MiB left at 2 MiB/s.
  EXPECT_EQ(*meter.secondsLeft(30000ms), 1);
}

TEST(TransferMeterTest, TheRateIsTheLastMinutes) {
  TransferMeter meter;
  const std::int64_t total = 10000 * kMiB;
  // Two minutes at 40 MiB/s, then 10 MiB/s.
  auto trueAt = [](milliseconds t) {
    const std::int64_t ms = t.count();
    return ms <= 120000 ? 40 * kMiB * ms / 1000 : 40 * kMiB * 120 + 10 * kMiB * (ms - 120000) / 1000;
  };
  feed(meter, 0ms, 150000ms, total, kMiB, trueAt);
  const double halfway = *meter.ratePerSecond(150000ms);
  EXPECT_GT(halfway, 10.0 * kMiB);
  EXPECT_LT(halfway, 40.0 * kMiB);
  feed(meter, 150500ms, 181000ms, total, kMiB, trueAt);
  EXPECT_NEAR(*meter.ratePerSecond(181000ms), 10.0 * kMiB, 0.01 * kMiB);
}

TEST(TransferMeterTest, AStallSlowsTheRateAndTheEstimateGrows) {
  TransferMeter meter;
  const std::int64_t total = 1000 * kMiB;
  feed(meter, 0ms, 60000ms, total, kMiB, [](milliseconds t) { return 5 * kMiB * t.count() / 1000; });
  const auto before = *meter.secondsLeft(60000ms);
  EXPECT_NEAR(before, 140, 1);
  // Nothing more arrives for 40 s.
  EXPECT_LT(*meter.ratePerSecond(100000ms), 2.0 * kMiB);
  EXPECT_GT(*meter.secondsLeft(100000ms), 2 * before);
}

TEST(TransferMeterTest, AReadingThatGoesBackStartsAgain) {
  TransferMeter meter;
  const std::int64_t total = 100 * kMiB;
  feed(meter, 0ms, 40000ms, total, kMiB, [](milliseconds t) { return kMiB * t.count() / 1000; });
  ASSERT_TRUE(meter.secondsLeft(40000ms));
  // The tool was started again (a retried apply).
  meter.add(40500ms, 0, total, kMiB);
  EXPECT_FALSE(meter.ratePerSecond(40500ms));
  EXPECT_FALSE(meter.secondsLeft(60000ms));
  EXPECT_EQ(meter.firstReadingAt(), 40500ms);
}

}  // namespace
}  // namespace velmora
