#include "progress/transfer_meter.h"

#include <algorithm>
#include <cmath>

namespace velmora {

using std::chrono::milliseconds;

void TransferMeter::add(milliseconds now, std::int64_t done, std::int64_t total, std::int64_t resolution) {
  m_total = total;
  m_resolution = resolution > 0 ? resolution : 1;
  if (!m_started || done < m_done) {
    m_started = true;
    m_firstAt = now;
    m_changes.clear();
    m_lastStep = 0;
    // A first reading of 0 is the start itself; any other lies somewhere
    // inside its step, so it is no moment of change.
    if (done == 0) m_changes.push_back({now, done});
    m_done = done;
    return;
  }
  if (done == m_done) return;
  m_lastStep = done - m_done;
  m_done = done;
  m_changes.push_back({now, done});
  while (m_changes.size() > 2 && m_changes[2].at <= now - kWindow) m_changes.pop_front();
}

std::int64_t TransferMeter::nextStep() const { return std::max(m_resolution, m_lastStep); }

std::optional<double> TransferMeter::ratePerSecond(milliseconds now) const {
  if (m_changes.size() < 2) return std::nullopt;
  const Change& last = m_changes.back();
  // The oldest change of the last minute, or the one before the newest.
  auto first = std::find_if(m_changes.begin(), m_changes.end(),
                            [&](const Change& change) { return change.at >= now - kWindow; });
  if (first == m_changes.end() || first == m_changes.end() - 1) first = m_changes.end() - 2;
  const double seconds = std::chrono::duration<double>(last.at - first->at).count();
  if (seconds <= 0) return std::nullopt;
  double rate = static_cast<double>(last.done - first->done) / seconds;
  // A transfer that stalled after its last change is slower than the changes
  // say: it has not reached its next step by now.
  const double sinceFirst = std::chrono::duration<double>(now - first->at).count();
  if (sinceFirst > 0) rate = std::min(rate, static_cast<double>(last.done + nextStep() - first->done) / sinceFirst);
  return rate;
}

std::int64_t TransferMeter::doneAt(milliseconds now) const {
  const auto rate = ratePerSecond(now);
  if (!rate || m_changes.empty() || m_changes.back().done != m_done) return m_done;
  const double since = std::chrono::duration<double>(now - m_changes.back().at).count();
  const double carried = std::min(*rate * since, static_cast<double>(nextStep()));
  const std::int64_t estimate = m_done + static_cast<std::int64_t>(carried);
  return std::min(estimate, std::max(m_total, m_done));
}

std::optional<std::int64_t> TransferMeter::secondsLeft(milliseconds now) const {
  if (!m_started || now - m_firstAt < kEstimateAfter || m_total <= 0) return std::nullopt;
  const auto rate = ratePerSecond(now);
  if (!rate || *rate <= 0) return std::nullopt;
  const std::int64_t left = std::max<std::int64_t>(0, m_total - doneAt(now));
  return static_cast<std::int64_t>(std::ceil(static_cast<double>(left) / *rate));
}

}  // namespace velmora
