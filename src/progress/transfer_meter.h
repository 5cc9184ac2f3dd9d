// The speed of a transfer and the time it has left, from readings of how far
// it has come. The rate is taken over the last minute, so a short stall or
// burst does not make the estimate jump; the time left is offered only once
// 30 s of readings exist.
//
// Readings move in steps (a tool prints whole MiB, or a percent), and each is
// truncated: the true amount crosses a step when the reading changes. So the
// meter measures between the moments the reading changed, which is exact on
// a steady transfer whatever the step, and extrapolates from the last change.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace velmora {

class TransferMeter {
 public:
  static constexpr std::chrono::milliseconds kWindow{60000};
  static constexpr std::chrono::milliseconds kEstimateAfter{30000};

  // A reading taken at `now`: `done` of `total`, moving in steps of
  // `resolution`. Readings that go backwards start the measure again.
  void add(std::chrono::milliseconds now, std::int64_t done, std::int64_t total, std::int64_t resolution);

  bool hasReading() const { return m_started; }
  std::int64_t done() const { return m_done; }
  std::int64_t total() const { return m_total; }
  // When the first reading came.
  std::chrono::milliseconds firstReadingAt() const { return m_firstAt; }

  // Units per second over the last minute; none before the reading has
  // changed twice.
  std::optional<double> ratePerSecond(std::chrono::milliseconds now) const;
  // Estimated units done by `now` (the last reading, carried on at the rate
  // up to where it would next change).
  std::int64_t doneAt(std::chrono::milliseconds now) const;
  // Whole seconds left, rounded up; none before 30 s of readings, without a
  // rate, or without a total.
  std::optional<std::int64_t> secondsLeft(std::chrono::milliseconds now) const;

 private:
  // How far the reading may move before it next changes: its resolution, or
  // the last step it took when the source reports in larger steps.
  std::int64_t nextStep() const;

  struct Change {
    std::chrono::milliseconds at;
    std::int64_t done;
  };

  bool m_started = false;
  std::chrono::milliseconds m_firstAt{0};
  std::int64_t m_done = 0;
  std::int64_t m_total = 0;
  std::int64_t m_resolution = 1;
  std::int64_t m_lastStep = 0;
  // The moments the reading changed, oldest first: those of the last
  // minute and the two before it.
  std::deque<Change> m_changes;
};

}  // namespace velmora
