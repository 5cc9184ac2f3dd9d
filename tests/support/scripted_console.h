// Scripted console runners for the core tests of every tool owner: "after the
// command X is sent, the next polls return Y". Each runner records what was
// opened and sent, so a test can check the commands, their order and that the
// runner was closed.
//
//   ScriptedConsole console;
//   console.onOpen(L"cmd.exe", {"Microsoft Windows\r\n\r\nC:\\>"})
//       .after("chcp 437", {"Active code page: 437\r\n\r\nC:\\>"})
//       .after("list disk", {"", "", "  Disk 0  Online\r\n", "DISKPART> "});
//   Owner owner(console /* a ConsoleRunnerFactory */, clock, ...);
//   EXPECT_EQ(console.run(0).sentLines(), (std::vector<std::string>{"chcp 437", ...}));
//
// Replies are lists of bursts, one per takeOutput() call, in the tool's own
// narrow text: each is trimmed and converted the way the real reader does, and
// an empty burst is an empty poll (put a few first to make an owner wait).
#pragma once

#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "console/console_runner.h"

namespace velmora::testing {

using Bursts = std::vector<std::string>;

// What one runner was asked to do.
struct ConsoleRun {
  std::wstring commandLine;       // as given to open(); empty when never opened
  bool opened = false;            // open() returned true
  std::vector<std::string> sent;  // each send(), as given
  bool stopRequested = false;
  bool treeEnded = false;  // endProcessTree() was called
  bool closed = false;

  // All sent text split at line feeds, without them (and without a CR before
  // them); a final piece without a line feed is included.
  std::vector<std::string> sentLines() const;
};

class ScriptedConsole;

class ScriptedConsoleRunner final : public ConsoleRunner {
 public:
  // A runner of its own: replies only to what queueOutput() gives it.
  ScriptedConsoleRunner();
  // A runner that follows `script`'s rules (the script must outlive it).
  explicit ScriptedConsoleRunner(ScriptedConsole& script);

  bool open(const std::wstring& commandLine) override;
  void send(std::string_view bytes) override;
  std::wstring takeOutput() override;
  // True when never opened or closed, and for a child whose open rule says
  // it ends once its queued output has all been taken.
  bool childEnded() override;
  void requestStop() override;
  // Records the call; the child counts as ended and says nothing more.
  bool endProcessTree() override;
  void close() override;

  // Adds bursts for the next polls, after any that are waiting.
  void queueOutput(const Bursts& bursts);
  bool failOpen = false;  // open() returns false, and nothing ever arrives

  const ConsoleRun& record() const { return *m_record; }
  std::shared_ptr<ConsoleRun> sharedRecord() const { return m_record; }

 private:
  void lineSent(const std::string& line);

  ScriptedConsole* m_script = nullptr;
  std::shared_ptr<ConsoleRun> m_record = std::make_shared<ConsoleRun>();
  std::deque<std::string> m_pending;
  std::string m_partialLine;
  bool m_endsWhenDrained = false;
};

// The rules shared by the runners it makes. Rules are tried in the order they
// were added; the first that matches and has uses left answers.
class ScriptedConsole final : public ConsoleRunnerFactory {
 public:
  static constexpr int kAlways = std::numeric_limits<int>::max();

  // After a sent line containing `command`, queue `bursts`.
  ScriptedConsole& after(std::string command, Bursts bursts, int times = kAlways);
  // When a command line containing `commandLinePart` is opened, queue `bursts`.
  ScriptedConsole& onOpen(std::wstring commandLinePart, Bursts bursts, int times = kAlways);
  // Like onOpen, for a child that ends by itself once these bursts (and any
  // queued after them) have been taken, as a tool started directly does.
  ScriptedConsole& onOpenThenEnd(std::wstring commandLinePart, Bursts bursts, int times = kAlways);
  // Opening a command line containing `commandLinePart` fails.
  ScriptedConsole& failOpen(std::wstring commandLinePart);

  std::unique_ptr<ConsoleRunner> createRunner() override;

  // Every runner made so far, in order; records outlive their runners.
  std::size_t runCount() const { return m_runs.size(); }
  const ConsoleRun& run(std::size_t index) const { return *m_runs.at(index); }

 private:
  friend class ScriptedConsoleRunner;
  struct LineRule {
    std::string command;
    Bursts bursts;
    int usesLeft;
  };
  struct OpenRule {
    std::wstring commandLinePart;
    Bursts bursts;
    int usesLeft;
    bool fails;
    bool endsWhenDrained;
  };
  const Bursts* answerLine(const std::string& line);
  const OpenRule* answerOpen(const std::wstring& commandLine);

  std::vector<LineRule> m_lineRules;
  std::vector<OpenRule> m_openRules;
  std::vector<std::shared_ptr<ConsoleRun>> m_runs;
};

}  // namespace velmora::testing
