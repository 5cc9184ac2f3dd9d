// A clock for tests: sleeping advances time at once. An optional hook runs on
// every sleep, so a test can script what happens while the code waits.
#pragma once

#include <atomic>
#include <functional>

#include "common/clock.h"

namespace velmora::testing {

class ManualClock final : public Clock {
 public:
  std::chrono::milliseconds now() override { return std::chrono::milliseconds(m_now.load()); }
  void sleepFor(std::chrono::milliseconds duration) override {
    m_now += duration.count();
    ++sleeps;
    if (onSleep) onSleep();
  }
  void advance(std::chrono::milliseconds duration) { m_now += duration.count(); }

  std::function<void()> onSleep;
  std::atomic<int> sleeps{0};

 private:
  std::atomic<long long> m_now{0};
};

}  // namespace velmora::testing
