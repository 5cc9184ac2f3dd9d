#include "migration/transfer_pacer.h"

namespace velmora {

void TransferPacer::pace(std::size_t bytes) {
  if (m_rate <= 0) return;
  if (!m_started) {
    m_started = true;
    m_start = m_clock.now();
    m_bytes = 0;
  }
  m_bytes += static_cast<std::int64_t>(bytes);
  // The earliest moment these bytes may have arrived, rounded up.
  const std::chrono::milliseconds due = m_start + std::chrono::milliseconds((m_bytes * 1000 + m_rate - 1) / m_rate);
  const std::chrono::milliseconds now = m_clock.now();
  if (due > now) m_clock.sleepFor(due - now);
}

}  // namespace velmora
