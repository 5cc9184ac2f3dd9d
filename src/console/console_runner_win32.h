// The Windows console runner: a hidden child whose standard input and
// output/error are anonymous pipes, and a reader thread that gathers each
// burst of output, trims it and publishes it under a lock.
#pragma once

#include <memory>

#include "console/console_runner.h"

namespace velmora {

class Win32ConsoleRunner final : public ConsoleRunner {
 public:
  Win32ConsoleRunner();
  ~Win32ConsoleRunner() override;  // closes
  Win32ConsoleRunner(const Win32ConsoleRunner&) = delete;
  Win32ConsoleRunner& operator=(const Win32ConsoleRunner&) = delete;

  bool open(const std::wstring& commandLine) override;
  void send(std::string_view bytes) override;
  std::wstring takeOutput() override;
  bool childEnded() override;
  void requestStop() override;
  // Every process the child starts belongs to a job object of this runner;
  // ending the job ends them all. Without a job (the system refused one)
  // only the child itself is ended.
  bool endProcessTree() override;
  void close() override;

  // The child's process id; 0 before a successful open. It stays set after
  // close, which is why a runner is never reopened.
  unsigned long processId() const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

// Hands out Win32ConsoleRunner objects.
ConsoleRunnerFactory& systemConsoleRunners();

}  // namespace velmora
