/*
 * The real clock: steady_clock time in whole milliseconds, and real sleeps of the calling thread.
 */
#include "common/clock.h"

#include <thread>

namespace velmora {

namespace {

class SystemClock final : public Clock {
 public:
  std::chrono::milliseconds now() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
  }
  void sleepFor(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

Clock& systemClock() {
  // One instance shared by every caller, created on first use.
  static SystemClock clock;
  return clock;
}

}  // namespace velmora
