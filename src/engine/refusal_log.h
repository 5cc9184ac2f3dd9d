// The page server's refusals in the program log, without flooding it: the
// first lines of each kind of refusal as they come, then only a count once
// per window, so that a stream of foreign requests cannot push the useful
// lines out through the log's rotation. Portable; any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "common/clock.h"

namespace velmora::engine {

class RefusalLog {
 public:
  static constexpr std::size_t kLinesPerKind = 10;
  static constexpr std::chrono::milliseconds kWindow{10000};

  RefusalLog(Clock& clock, std::function<void(const std::string&)> log);

  // One refusal of `kind` (a fixed text such as "missing or wrong token");
  // `line` is written while the kind has lines left, else it is counted.
  void refused(const std::string& kind, const std::string& line);
  // Writes the count of the refusals not written once a window has passed
  // since the last count (or since the first one counted). Called now and
  // then, so that the count comes also after the refusals have stopped.
  void tick();

 private:
  Clock& m_clock;
  std::function<void(const std::string&)> m_log;
  std::mutex m_lock;
  std::map<std::string, std::size_t> m_written;  // lines written, by kind
  std::map<std::string, std::size_t> m_counted;  // not written since the last count, by kind
  std::chrono::milliseconds m_windowStart{0};
};

}  // namespace velmora::engine
