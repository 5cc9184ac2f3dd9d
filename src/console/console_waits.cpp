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
    reply = std::wstring(trimConsoleSpace(reply));
    if (!reply.empty() && reply.back() == L'>') return true;
    idle = 0;
  }
}

int waitForMarker(ConsoleRunner& runner, std::wstring& reply, std::chrono::milliseconds pollInterval,
                  const std::vector<std::wstring>& markers, Clock& clock, const MarkerWaitLimits& limits) {
  if (markers.empty()) return kMarkerWaitIdle;
  int idle = 0;
  for (;;) {
    clock.sleepFor(pollInterval);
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
