/*
 * Gives tests fake console children whose replies come from rules held by a ScriptedConsole: on
 * open(), a runner asks answerOpen for a matching rule and queues its bursts, and send() splits
 * the sent bytes into complete lines and queues the bursts of the line rule each one matches.
 * takeOutput() then hands out one queued burst per poll. Rules match by substring, the first one
 * added with uses left wins, and a counted rule is used up as it answers. Each runner writes into
 * a ConsoleRun shared with the console that made it, so tests can check the record after the
 * runner is gone.
 */
#include "scripted_console.h"

#include "common/text.h"
#include "console/console_text.h"

namespace velmora::testing {

namespace {
std::string withoutCarriageReturn(std::string line) {
  // Only one trailing CR is dropped, so CRLF and LF lines compare alike.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}
}  // namespace

std::vector<std::string> ConsoleRun::sentLines() const {
  // Joining every send first lets a line split across sends count as one; "list " then "disk\r\n"
  // gives "list disk".
  std::string all;
  for (const auto& text : sent) all += text;
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(withoutCarriageReturn(all.substr(start, end - start)));
  }
  // The last piece has no line feed, so a CR at its end is kept.
  if (start < all.size()) lines.push_back(all.substr(start));
  return lines;
}

ScriptedConsoleRunner::ScriptedConsoleRunner() = default;

ScriptedConsoleRunner::ScriptedConsoleRunner(ScriptedConsole& script) : m_script(&script) {}

bool ScriptedConsoleRunner::open(const std::wstring& commandLine) {
  // A second open on a runner already opened returns true and changes nothing.
  if (m_record->opened) return true;
  m_record->commandLine = commandLine;
  // The rule is looked up, and a counted one used up, before any failure check, so a failing open
  // still spends it; the command line is recorded even when open fails.
  const ScriptedConsole::OpenRule* rule = m_script ? m_script->answerOpen(commandLine) : nullptr;
  if (failOpen || (rule && rule->fails) || !fitsCommandLineBuffer(commandLine) || m_record->closed) return false;
  m_record->opened = true;
  if (rule) {
    queueOutput(rule->bursts);
    m_endsWhenDrained = rule->endsWhenDrained;
  }
  return true;
}

// Every send is recorded, but only an opened, unclosed runner passes lines to the rules; text
// after the last line feed waits in m_partialLine.
void ScriptedConsoleRunner::send(std::string_view bytes) {
  m_record->sent.emplace_back(bytes);
  if (!m_record->opened || m_record->closed) return;
  m_partialLine += bytes;
  for (std::size_t end; (end = m_partialLine.find('\n')) != std::string::npos;) {
    const std::string line = withoutCarriageReturn(m_partialLine.substr(0, end));
    m_partialLine.erase(0, end + 1);
    lineSent(line);
  }
}

void ScriptedConsoleRunner::lineSent(const std::string& line) {
  // A runner made without a script never answers lines.
  if (!m_script) return;
  if (const Bursts* bursts = m_script->answerLine(line)) queueOutput(*bursts);
}

std::wstring ScriptedConsoleRunner::takeOutput() {
  if (!m_record->opened || m_record->closed || m_record->treeEnded || m_pending.empty()) return {};
  const std::string burst = std::move(m_pending.front());
  m_pending.pop_front();
  // Each call yields one burst, so an empty burst gives an empty poll.
  return fromAnsi(trimConsoleSpace(burst));
}

bool ScriptedConsoleRunner::childEnded() {
  if (!m_record->opened || m_record->closed || m_record->treeEnded) return true;
  // Only an open rule made with onOpenThenEnd sets m_endsWhenDrained.
  return m_endsWhenDrained && m_pending.empty();
}

void ScriptedConsoleRunner::requestStop() { m_record->stopRequested = true; }

bool ScriptedConsoleRunner::endProcessTree() {
  m_record->treeEnded = true;
  m_pending.clear();
  return true;
}

void ScriptedConsoleRunner::close() {
  m_record->closed = true;
  m_pending.clear();
}

void ScriptedConsoleRunner::queueOutput(const Bursts& bursts) {
  m_pending.insert(m_pending.end(), bursts.begin(), bursts.end());
}

ScriptedConsole& ScriptedConsole::after(std::string command, Bursts bursts, int times) {
  // `times` counts the uses; kAlways is never decremented.
  m_lineRules.push_back({std::move(command), std::move(bursts), times});
  return *this;
}

ScriptedConsole& ScriptedConsole::onOpen(std::wstring commandLinePart, Bursts bursts, int times) {
  m_openRules.push_back({std::move(commandLinePart), std::move(bursts), times, false, false});
  return *this;
}

ScriptedConsole& ScriptedConsole::onOpenThenEnd(std::wstring commandLinePart, Bursts bursts, int times) {
  m_openRules.push_back({std::move(commandLinePart), std::move(bursts), times, false, true});
  return *this;
}

ScriptedConsole& ScriptedConsole::failOpen(std::wstring commandLinePart) {
  // A failing rule applies every time and queues nothing.
  m_openRules.push_back({std::move(commandLinePart), {}, kAlways, true, false});
  return *this;
}

std::unique_ptr<ConsoleRunner> ScriptedConsole::createRunner() {
  auto runner = std::make_unique<ScriptedConsoleRunner>(*this);
  // The console keeps a shared record, so run(i) stays valid after the runner is destroyed.
  m_runs.push_back(runner->sharedRecord());
  return runner;
}

const Bursts* ScriptedConsole::answerLine(const std::string& line) {
  // Rule order matters: the wintogo scenario adds the once-only "create partition primary
  // size=200" rule before the general "create partition", so only the first matching line gets the
  // first reply.
  for (auto& rule : m_lineRules) {
    if (rule.usesLeft > 0 && line.find(rule.command) != std::string::npos) {
      if (rule.usesLeft != kAlways) --rule.usesLeft;
      return &rule.bursts;
    }
  }
  return nullptr;
}

const ScriptedConsole::OpenRule* ScriptedConsole::answerOpen(const std::wstring& commandLine) {
  for (auto& rule : m_openRules) {
    if (rule.usesLeft > 0 && commandLine.find(rule.commandLinePart) != std::wstring::npos) {
      if (rule.usesLeft != kAlways) --rule.usesLeft;
      return &rule;
    }
  }
  return nullptr;
}

}  // namespace velmora::testing
