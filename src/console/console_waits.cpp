/*
 * Polling loops that drain a runner's output into a caller-owned reply until a stop condition
 * holds: a trailing '>', enough repeats of a cmd prompt, or a marker substring. Each sleeps
 * through the Clock before taking output. Each counts consecutive empty polls against its idle
 * limit, and any output starts that count again.
 */
#include "console/console_waits.h"

#include "console/console_text.h"

namespace velmora {

bool waitForPrompt(ConsoleRunner& runner, std::wstring& reply, std::chrono::milliseconds pollInterval, int idleLimit,
                   Clock& clock) {
  int idle = 0;
  for (;;) {
    clock.sleepFor(pollInterval);
    const std::wstring text = runner.takeOutput();
    if (text.empty()) {
      if (++idle >= idleLimit) return false;
      continue;
    }
    reply += text;
    // Trimming the whole reply each time lets a '>' followed by spaces or line breaks still end
    // the wait.
    reply = std::wstring(trimConsoleSpace(reply));
    if (!reply.empty() && reply.back() == L'>') return true;
    idle = 0;
  }
}

namespace {

// How often the last prompt of `reply` stands in it; 0 when it does not end
// with one.
int promptsHeld(const std::wstring& reply) {
  if (!endsWithCmdPrompt(reply)) return 0;
  const std::wstring_view trimmed = trimConsoleSpace(reply);
  // endsWithCmdPrompt has just found a colon with a drive letter before it, so this subtraction
  // cannot go below zero.
  const std::size_t drive = trimmed.rfind(L':') - 1;
  const std::wstring_view prompt = trimmed.substr(drive);
  int count = 0;
  // Searching from at + 1 counts every start, so "C:\x>" after the banner and again after one
  // answer gives two.
  for (std::size_t at = trimmed.find(prompt); at != std::wstring_view::npos; at = trimmed.find(prompt, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace

bool waitForCmdPrompt(ConsoleRunner& runner, std::wstring& reply, std::chrono::milliseconds pollInterval,
                      int promptCount, int idleLimit, Clock& clock) {
  int idle = 0;
  while (promptsHeld(reply) < promptCount) {
    clock.sleepFor(pollInterval);
    const std::wstring text = runner.takeOutput();
    if (text.empty()) {
      // The child's end is checked only after an empty poll, so output that is still buffered is
      // gathered first.
      if (++idle >= idleLimit || runner.childEnded()) return false;
      continue;
    }
    idle = 0;
    reply += text;
  }
  return true;
}

int waitForMarker(ConsoleRunner& runner, std::wstring& reply, std::chrono::milliseconds pollInterval,
                  const std::vector<std::wstring>& markers, Clock& clock, const MarkerWaitLimits& limits) {
  if (markers.empty()) return kMarkerWaitIdle;
  int idle = 0;
  for (;;) {
    clock.sleepFor(pollInterval);
    // A stop is honoured before output is taken, so any pending output stays in the runner.
    if (limits.stopRequested && limits.stopRequested()) return kMarkerWaitStopped;
    const std::wstring text = runner.takeOutput();
    if (text.empty()) {
      if (limits.idleLimit > 0 && ++idle >= limits.idleLimit) return kMarkerWaitIdle;
      continue;
    }
    idle = 0;
    reply += text;
    for (std::size_t i = 0; i < markers.size(); ++i) {
      if (reply.find(markers[i]) != std::wstring::npos) return static_cast<int>(i);
    }
  }
}

}  // namespace velmora
