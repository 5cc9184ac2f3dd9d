#include "migration/transfer_pacer.h"

#include <gtest/gtest.h>

#include "manual_clock.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using velmora::testing::ManualClock;

TEST(TransferPacer, HoldsFastPiecesToTheCapAndLetsSlowOnesThrough) {
  ManualClock clock;
  TransferPacer pacer(clock, 16384 * 10);  // ten pieces a second
  // Pieces that arrive at once wait 100 ms each, measured from the first.
  for (int piece = 1; piece <= 5; ++piece) {
    pacer.pace(16384);
    EXPECT_EQ(clock.now(), piece * 100ms);
  }
  // A slow network is not slowed down further.
  clock.advance(1000ms);
  pacer.pace(16384);
  EXPECT_EQ(clock.now(), 1500ms);
  EXPECT_EQ(clock.sleeps.load(), 5);
}

TEST(TransferPacer, ANewTransferIsMeasuredFromItsOwnFirstBytes) {
  ManualClock clock;
  TransferPacer pacer(clock, 1000);
  pacer.pace(500);
  EXPECT_EQ(clock.now(), 500ms);
  clock.advance(10000ms);  // a pause between attempts earns no burst
  pacer.restart();
  pacer.pace(1000);
  EXPECT_EQ(clock.now(), 11500ms);
}

TEST(TransferPacer, RoundsWaitsUpAndNoCapMeansNoWait) {
  ManualClock clock;
  TransferPacer pacer(clock, 3000);
  pacer.pace(1);  // 1/3 ms rounds up to 1 ms: never faster than the cap
  EXPECT_EQ(clock.now(), 1ms);
  TransferPacer unlimited(clock, 0);
  unlimited.pace(1 << 30);
  EXPECT_EQ(clock.now(), 1ms);
}

}  // namespace
}  // namespace velmora
