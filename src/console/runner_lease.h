#pragma once

#include <memory>

#include "console/console_runner.h"

namespace velmora {

// Closes a runner on every way out of a scope.
class RunnerLease {
 public:
  explicit RunnerLease(std::unique_ptr<ConsoleRunner> runner) : m_runner(std::move(runner)) {}
  ~RunnerLease() {
    if (m_runner) m_runner->close();
  }
  RunnerLease(const RunnerLease&) = delete;
  RunnerLease& operator=(const RunnerLease&) = delete;
  ConsoleRunner& operator*() const { return *m_runner; }
  ConsoleRunner* operator->() const { return m_runner.get(); }

 private:
  std::unique_ptr<ConsoleRunner> m_runner;
};

}  // namespace velmora
