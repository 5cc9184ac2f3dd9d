// Applying one edition of the image to the NTFS partition with DISM (inside
// the PE, dismMode) or with the wimlib-imagex.exe beside the program, and
// turning the tool's percentages into MakeWinToGoProce(2, percent).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/notifier.h"
#include "console/console_runner.h"
#include "wintogo/wintogo_system.h"

namespace velmora {

// A step value x (0..100) as the page sees it: x at scale 100, 40 + 0.6x at
// scale 60 (a job that follows a capture).
inline int scaledProgress(int x, int progressScale) { return x * progressScale / 100 - progressScale + 100; }

struct ApplyRequest {
  std::wstring imagePath;
  int imageIndex = 1;  // the WIM index of the edition
  wchar_t letter = 0;  // the NTFS partition's letter
  std::wstring scratchDirectory;
  bool dismMode = false;
  int progressScale = 100;
  std::wstring programFolder;
};

struct ApplyServices {
  Notifier& notifier;
  Clock& clock;
  WinToGoSystem& system;
  std::function<bool()> stopRequested;
  // Sends MakeWinToGoProce(step, percent); the job's own sender.
  std::function<void(int step, int percent)> progress;
  // Gets each pass's output as it was read (empty when the tool was silent),
  // for the speed and the time left. May be empty.
  std::function<void(const std::wstring& output)> toolOutput;
};

enum class ApplyOutcome { kApplied, kFailed, kStopped };

// "dism /Apply-Image ..." and "\"<folder>\\wimlib-imagex.exe\" apply ...",
// each ending in "\n" (the DISM one with a blank before it).
std::wstring dismApplyCommand(const ApplyRequest& request);
std::wstring wimlibApplyCommand(const ApplyRequest& request);

// The percentage of the first DISM progress bar "[=== 42.0% ===]" in
// `reply`, which loses everything up to the bar's ']'. None without a
// complete bar.
std::optional<int> takeDismPercent(std::wstring& reply);

// The percentage in the last "(42%)" of `reply` when its ')' stands at
// position 7 or later and a '(' follows position ')' - 7; `reply` then loses
// everything up to that ')'. None otherwise (and `reply` is kept).
std::optional<int> takeWimlibPercent(std::wstring& reply);

// wimlib-imagex's phase base: 55 while applying metadata, 30 while
// extracting file data, else 5.
int wimlibPhaseBase(const std::wstring& reply);

// Runs the apply in `runner` (a fresh one; the job keeps it for its exits)
// until the tool says it is done, fails, or the stop request is seen.
ApplyOutcome ApplyImageToDisk(const ApplyServices& services, const ApplyRequest& request, ConsoleRunner& runner);

}  // namespace velmora
