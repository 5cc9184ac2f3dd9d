// The two ways an owner waits on its runner: for the prompt that ends an
// interactive tool's answer, or for the first of its marker lines. Every sleep
// goes through the clock, so tests run them in no time.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "console/console_runner.h"

namespace velmora {

// Polls every `pollInterval` (sleeping first), appending what arrives to
// `reply` and trimming it. True once the reply ends with '>'; false after
// `idleLimit` consecutive empty polls (any output starts the count again).
bool waitForPrompt(ConsoleRunner& runner, std::wstring& reply, std::chrono::milliseconds pollInterval, int idleLimit,
                   Clock& clock);

// For a command interpreter (`cmd`) child: true once `reply` ends with the
// interpreter's prompt and holds that prompt at least `promptCount` times
// (the banner's prompt and the one after the first command's answer make
// two). Looks at the reply first, then polls every `pollInterval`, appending
// untrimmed. False after `idleLimit` consecutive empty polls, or when the
// interpreter has ended and nothing more arrives.
bool waitForCmdPrompt(ConsoleRunner& runner, std::wstring& reply, std::chrono::milliseconds pollInterval,
                      int promptCount, int idleLimit, Clock& clock);

// What ended a marker wait without a marker.
inline constexpr int kMarkerWaitIdle = -1;     // the idle limit was reached
inline constexpr int kMarkerWaitStopped = -2;  // the stop check said so

// Optional bounds of a marker wait. By default it waits as long as it takes.
struct MarkerWaitLimits {
  int idleLimit = 0;                    // consecutive empty polls; 0: no limit
  std::function<bool()> stopRequested;  // tested before every take of output
};

// Polls every `pollInterval` (sleeping first), appending what arrives to
// `reply` untrimmed, and tests the markers in the given order as
// case-sensitive substrings of the whole reply. Returns the index of the first
// marker in that order that the reply holds, kMarkerWaitIdle or
// kMarkerWaitStopped. With no markers there is nothing to find: it returns
// kMarkerWaitIdle at once.
int waitForMarker(ConsoleRunner& runner, std::wstring& reply, std::chrono::milliseconds pollInterval,
                  const std::vector<std::wstring>& markers, Clock& clock, const MarkerWaitLimits& limits = {});

}  // namespace velmora
