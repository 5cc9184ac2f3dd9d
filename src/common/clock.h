// The clock every wait and poll goes through. The program uses the system
// clock; tests hand in a manual one, so "180 quiet polls of one second" runs
// in microseconds.
#pragma once

#include <chrono>

namespace velmora {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time since an arbitrary start.
  virtual std::chrono::milliseconds now() = 0;
  virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

// The real clock: steady time and real sleeps.
Clock& systemClock();

}  // namespace velmora
