/*
 * Writes the first kLinesPerKind lines of each kind and counts the rest. tick() writes one summary
 * once kWindow has passed since the first counted refusal or since the last summary, then clears
 * the counts. m_written is never reset, so a kind past its limit stays counted for the log's
 * lifetime. Log calls run outside the lock.
 */
#include "engine/refusal_log.h"

#include <vector>

namespace velmora::engine {

RefusalLog::RefusalLog(Clock& clock, std::function<void(const std::string&)> log)
    : m_clock(clock), m_log(std::move(log)) {}

void RefusalLog::refused(const std::string& kind, const std::string& line) {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // operator[] creates a zero entry the first time a kind is seen.
    std::size_t& written = m_written[kind];
    const auto now = m_clock.now();
    if (written < kLinesPerKind) {
      ++written;
      lines.push_back(line);
    } else {
      // A window starts with the first refusal counted after a summary.
      if (m_counted.empty()) m_windowStart = now;
      ++m_counted[kind];
    }
  }
  // Logging outside the lock keeps a slow log call from holding m_lock.
  for (const auto& text : lines) {
    if (m_log) m_log(text);
  }
  tick();
}

void RefusalLog::tick() {
  std::string line;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto now = m_clock.now();
    if (m_counted.empty() || now - m_windowStart < kWindow) return;
    std::size_t total = 0;
    std::string kinds;
    for (const auto& [kind, count] : m_counted) {
      total += count;
      // Kinds come in the map's sorted order and are joined with ", ".
      kinds += (kinds.empty() ? "" : ", ") + kind + ": " + std::to_string(count);
    }
    // Ticks may come late: with the first refusal counted at 3 s and a tick at 14 s, the line says
    // "in the last 11 s".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - m_windowStart).count();
    line = "page server: refused " + std::to_string(total) + " more requests in the last " + std::to_string(seconds) +
           " s (" + kinds + ")";
    m_counted.clear();
    m_windowStart = now;
  }
  if (m_log) m_log(line);
}

}  // namespace velmora::engine
