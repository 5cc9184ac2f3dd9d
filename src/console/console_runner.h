// A hidden console child with redirected input and output: what the workers
// that drive command-line tools hold. The program's runners are the Windows
// ones (console_runner_win32.h); core tests script a fake one.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace velmora {

// The command buffer handed to process creation holds this many wide
// characters, its terminator included.
inline constexpr std::size_t kCommandLineCapacity = 1024;

// Whether a command line fits the command buffer (at most 1023 characters).
inline bool fitsCommandLineBuffer(std::wstring_view commandLine) { return commandLine.size() < kCommandLineCapacity; }

// One child process, used once: create, open, send and poll, close.
class ConsoleRunner {
 public:
  virtual ~ConsoleRunner() = default;

  // Starts the child (`cmd.exe`, `cmd`, or a whole tool command line) and the
  // reader of its output. True when it runs, or when this runner already
  // started a child (a used runner starts nothing new). False when the
  // command line does not fit the command buffer or the pipes or the process
  // cannot be made; the owner logs that.
  virtual bool open(const std::wstring& commandLine) = 0;

  // Writes exactly these bytes to the child's input: no terminator and no line
  // feed added. Owners convert each command to the ANSI code page and end it
  // with "\n" themselves. Failures are not reported.
  virtual void send(std::string_view bytes) = 0;

  // The output that arrived since the last call, and empties it. Each burst
  // of output is trimmed of white space at both ends, so consecutive bursts
  // run together. Empty when nothing new arrived.
  virtual std::wstring takeOutput() = 0;

  // True when no child runs: it was never started, it has ended, or the
  // runner is closed. Output the child printed before it ended may still be
  // on its way to takeOutput(), so owners poll a little longer before they
  // give up on it.
  virtual bool childEnded() = 0;

  // Asks the reader to end after its current pass: an owner that abandons a
  // run sets it before close().
  virtual void requestStop() = 0;

  // Ends the child and every process started under it (the tool a `cmd`
  // child runs), and no other process, then waits a few seconds for them to
  // be gone. For an owner that must not let a tool go on writing once its
  // job has stopped. True when none of them runs any more (also when no
  // child was ever started).
  virtual bool endProcessTree() = 0;

  // Ends the reader, sends "Exit\n" to the child and releases the pipes. The
  // child is neither waited for nor ended. Returns quickly; no output is
  // published afterwards. Safe to call more than once.
  virtual void close() = 0;
};

// Makes new runners; workers take one so tests can hand in scripted runners.
class ConsoleRunnerFactory {
 public:
  virtual ~ConsoleRunnerFactory() = default;
  virtual std::unique_ptr<ConsoleRunner> createRunner() = 0;
};

}  // namespace velmora
