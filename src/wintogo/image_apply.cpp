/*
 * Drives one image apply through a `cmd` child. run() opens the interpreter, switches it to code
 * page 437, waits for it to settle, then types one DISM or wimlib-imagex command and polls the
 * output every half second. Each non-empty read is appended to a bounded reply buffer. dismPass or
 * wimlibPass scans that buffer for the tool's done text, its error marker and its progress
 * figures. The take* helpers consume the buffer up to the figure they parsed, so the same figure
 * is never counted twice. An error followed by code 3 resends the saved command. Silence, an ended
 * child, further errors or a stop end the loop.
 */
#include "wintogo/image_apply.h"

#include <algorithm>

#include "common/text.h"
#include "console/console_text.h"
#include "log/program_log.h"
#include "wintogo/tool_dialogue.h"

namespace velmora {

namespace {

using namespace std::chrono_literals;

// The poll interval, so kSilentPollLimit polls of 500 ms come to 3600 s, the hour named below.
constexpr auto kApplyPoll = 500ms;
// The reply only needs to hold one unparsed progress bar or marker. Once it grows past 600
// characters, its oldest 300 are dropped, so it stays bounded during a long apply.
constexpr std::size_t kReplyLimit = 600;  // characters kept of the tool's output...
constexpr std::size_t kReplyDrop = 300;   // ...by dropping this many from its start
// m_errors counts every marker seen. The first three may lead to a resend; the fourth always fails
// the apply.
constexpr int kMaxErrors = 3;             // error lines that may still lead to a retry
constexpr int kRetryCode = 3;
// Both tools print progress every few seconds; an hour without a word
// means the tool hangs, and the apply is given up.
constexpr int kSilentPollLimit = 7200;
// Three empty polls after the child ended give it 1.5 s to flush its last output before the apply
// counts as failed.
constexpr int kPollsAfterChildEnded = 3;

std::wstring withoutEquals(std::wstring text) {
  text.erase(std::remove(text.begin(), text.end(), L'='), text.end());
  return text;
}

// Turns a bar's inside, such as "=== 42.0% ==" after its last cell is dropped, into 42: the '='
// cells are removed, the spaces are trimmed, and leadingInteger stops at the '.'.
int percentOf(const std::wstring& inner) { return leadingInteger(trimConsoleSpace(withoutEquals(inner))); }

class ImageApply {
 public:
  ImageApply(const ApplyServices& services, const ApplyRequest& request, ConsoleRunner& runner)
      : m_services(services), m_request(request), m_runner(runner) {}

  ApplyOutcome run();

 private:
  // kGoOn keeps polling. The other two values end run()'s loop.
  enum class Pass { kGoOn, kApplied, kFailed };
  Pass dismPass(const std::wstring& output);
  Pass wimlibPass(const std::wstring& output);
  // The error marker at `at`: true when the command was sent again.
  bool retryAfterError(std::size_t at);
  // Every figure goes through scaledProgress as step 2. For example, 36 at scale 60 is sent as
  // 36*60/100 - 60 + 100 = 61.
  void progress(int x) { m_services.progress(2, scaledProgress(x, m_request.progressScale)); }
  // An empty stop callback counts as no stop.
  bool stopRequested() const { return m_services.stopRequested && m_services.stopRequested(); }

  // References only. The services, the request and the runner must outlive the ImageApply, which
  // ApplyImageToDisk guarantees by keeping the object on its own stack.
  const ApplyServices& m_services;
  const ApplyRequest& m_request;
  ConsoleRunner& m_runner;
  // The exact narrow command that was sent, kept so that retryAfterError can type it again
  // unchanged.
  std::string m_command;
  // The tool's output not yet consumed by the parsers. It is searched as a whole, so a marker
  // split across two reads is still found.
  std::wstring m_reply;
  int m_errors = 0;
};

ApplyOutcome ImageApply::run() {
  WinToGoSystem& system = m_services.system;
  Clock& clock = m_services.clock;
  logDebug("In ThreadMakeWinToGo start applyimage");
  progress(5);
  system.ensureParentDirectory(m_request.scratchDirectory);
  // A failed open is only logged; the sends and the poll loop still run.
  if (!m_runner.open(L"cmd.exe")) logLess("applyimage: cmd.exe could not be started\n");
  m_runner.send("chcp 437\n");
  // The command must not be sent until cmd has read "chcp 437"; see settleCommandInterpreter.
  settleCommandInterpreter(m_runner, clock);

  std::wstring command;
  if (m_request.dismMode) {
    logDebug("dism start");
    command = dismApplyCommand(m_request);
  } else {
    logDebug("wimlib-imagex start");
    // Only one wimlib-imagex may run, so any copy left from an earlier job is ended before the new
    // command is typed.
    system.endProcessByName(L"wimlib-imagex.exe");
    command = wimlibApplyCommand(m_request);
  }
  m_command = toAnsi(command);
  m_runner.send(m_command);
  m_reply.clear();
  m_errors = 0;
  logDebug("In ThreadMakeWinToGo applyimage loop");

  // Both counters count only consecutive empty polls; any output resets them.
  int silentPolls = 0;
  int pollsAfterEnd = 0;
  Pass pass = Pass::kGoOn;
  while (pass == Pass::kGoOn) {
    clock.sleepFor(kApplyPoll);
    const std::wstring output = m_runner.takeOutput();
    // The stop is checked after the take, so the output of that last poll is dropped unseen.
    if (stopRequested()) return ApplyOutcome::kStopped;
    if (m_services.toolOutput) m_services.toolOutput(output);
    if (output.empty()) {
      if (m_runner.childEnded() && ++pollsAfterEnd >= kPollsAfterChildEnded) {
        logLess("applyimage: the tool's console ended without a result\n");
        pass = Pass::kFailed;
      } else if (++silentPolls >= kSilentPollLimit) {
        logLess("applyimage: no output from the tool for an hour, given up\n");
        pass = Pass::kFailed;
      }
      continue;
    }
    silentPolls = 0;
    pollsAfterEnd = 0;
    m_reply += output;
    pass = m_request.dismMode ? dismPass(output) : wimlibPass(output);
    // The bound is applied after parsing, so the current read is always scanned whole first.
    if (m_reply.size() > kReplyLimit) m_reply.erase(0, kReplyDrop);
  }
  logDebug("end time");
  logDebug("In ThreadMakeWinToGo applyimage loop end");
  return pass == Pass::kApplied ? ApplyOutcome::kApplied : ApplyOutcome::kFailed;
}

bool ImageApply::retryAfterError(std::size_t at) {
  ++m_errors;
  if (m_errors > kMaxErrors) return false;
  // Drops the reply up to six characters past the marker's start, then trims it. The number that
  // follows is the tool's code, and only 3 leads to a resend.
  m_reply.erase(0, std::min(m_reply.size(), at + 6));
  m_reply = std::wstring(trimConsoleSpace(m_reply));
  if (leadingInteger(m_reply) != kRetryCode) return false;
  logDebug("applyimage: error 3, the apply command is sent again");
  m_runner.send(m_command);
  return true;
}

ImageApply::Pass ImageApply::dismPass(const std::wstring& output) {
  const std::string text = toAnsi(output);
  logDebug("%s", text.c_str());
  // The whole reply goes to the debugger output on each pass, not just the new read.
  m_services.system.debugOutput(toAnsi(m_reply) + " \n\n");
  // The success text wins over any error marker in the same reply.
  if (m_reply.find(L"successfully.") != std::wstring::npos) return Pass::kApplied;
  const std::size_t error = m_reply.find(L"Error:");
  if (error != std::wstring::npos && !retryAfterError(error)) return Pass::kFailed;
  // DISM's bar fills steps 5 to 80: 42% becomes 42*75/100 + 5 = 36.
  if (const std::optional<int> percent = takeDismPercent(m_reply)) progress(*percent * 75 / 100 + 5);
  return Pass::kGoOn;
}

ImageApply::Pass ImageApply::wimlibPass(const std::wstring& output) {
  if (m_reply.find(L"Done applying") != std::wstring::npos) {
    logDebug("%s", toAnsi(output).c_str());
    return Pass::kApplied;
  }
  const std::size_t error = m_reply.find(L"ERROR");
  if (error != std::wstring::npos) {
    logDebug("%s", toAnsi(output).c_str());
    if (!retryAfterError(error)) return Pass::kFailed;
  }
  // The phase is judged on the reply as it stands before the percentage is taken from it.
  const int base = wimlibPhaseBase(m_reply);
  // Each phase moves 25 points from its base. For example, 50% while extracting gives 50*25/100 +
  // 30 = 42, and 50% while applying metadata gives 67.
  if (const std::optional<int> percent = takeWimlibPercent(m_reply)) progress(*percent * 25 / 100 + base);
  return Pass::kGoOn;
}

}  // namespace

// The scratch path is not quoted, so it holds only while chooseScratchDirectory yields a path
// without spaces.
std::wstring dismApplyCommand(const ApplyRequest& request) {
  return L"dism /Apply-Image /ImageFile:\"" + request.imagePath + L"\" /index:" + std::to_wstring(request.imageIndex) +
         L" /ApplyDir:" + std::wstring(1, request.letter) + L":\\ /ScratchDir:" + request.scratchDirectory + L" \n";
}

std::wstring wimlibApplyCommand(const ApplyRequest& request) {
  return L"\"" + request.programFolder + L"\\wimlib-imagex.exe\" apply \"" + request.imagePath + L"\" " +
         std::to_wstring(request.imageIndex) + L" \"" + std::wstring(1, request.letter) + L":\"\n";
}

std::optional<int> takeDismPercent(std::wstring& reply) {
  const std::size_t open = reply.find(L'[');
  if (open == std::wstring::npos) return std::nullopt;
  const std::size_t close = reply.find(L']', open + 1);
  if (close == std::wstring::npos) return std::nullopt;
  std::wstring inner = reply.substr(open + 1, close - open - 1);
  // The character right before ']' is the bar's last cell.
  if (!inner.empty()) inner.pop_back();
  const int percent = percentOf(inner);
  // Everything through the ']' is consumed. The next call therefore finds the next bar, and an
  // unfinished bar stays in the reply for a later read.
  reply.erase(0, close + 1);
  return percent;
}

std::optional<int> takeWimlibPercent(std::wstring& reply) {
  const std::size_t close = reply.rfind(L')');
  // A ')' before position 7 cannot be preceded by a full "(100%)" inside the searched window.
  if (close == std::wstring::npos || close < 7) return std::nullopt;
  // The search for '(' begins seven characters before the ')'. For example, in "x (42%)" the ')'
  // is at 6, so no figure is read; in "ab (42%)" the ')' is at 7, the '(' is found at 3, and the
  // inner text is "42".
  const std::size_t open = reply.find(L'(', close - 7);
  if (open == std::wstring::npos || open > close) return std::nullopt;
  // From after '(' to before the '%' that stands right before ')'.
  const std::wstring inner = open + 1 < close ? reply.substr(open + 1, close - 1 - (open + 1)) : std::wstring();
  const int percent = percentOf(inner);
  reply.erase(0, close + 1);
  return percent;
}

// Metadata is checked first because it comes after extraction, and both texts can stand in the
// same reply.
int wimlibPhaseBase(const std::wstring& reply) {
  if (reply.find(L"Applying metadata") != std::wstring::npos) return 55;
  if (reply.find(L"Extracting file") != std::wstring::npos) return 30;
  return 5;
}

ApplyOutcome ApplyImageToDisk(const ApplyServices& services, const ApplyRequest& request, ConsoleRunner& runner) {
  ImageApply apply(services, request, runner);
  return apply.run();
}

}  // namespace velmora
