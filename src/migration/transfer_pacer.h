// Holds a transfer to a byte rate: after each piece of data the receiver
// waits until the bytes received so far are no faster than the cap.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "common/clock.h"

namespace velmora {

class TransferPacer {
 public:
  // `bytesPerSecond` 0 or less: no cap.
  TransferPacer(Clock& clock, std::int64_t bytesPerSecond) : m_clock(clock), m_rate(bytesPerSecond) {}

  // A new transfer: its rate is measured from its own first bytes.
  void restart() { m_started = false; }

  // Counts `bytes` just received and sleeps on the clock until the transfer,
  // measured from its first bytes, is at or below the cap.
  void pace(std::size_t bytes);

 private:
  Clock& m_clock;
  std::int64_t m_rate;
  bool m_started = false;
  std::chrono::milliseconds m_start{0};
  std::int64_t m_bytes = 0;
};

}  // namespace velmora
