/*
 * Plans how the page is opened: an Edge app-mode command line when Edge's path is known, else the
 * default browser. When the work area is known and usable, the plan adds a window position that
 * centres the window on it.
 */
#include "engine/view_launcher.h"

#include <algorithm>

namespace velmora::engine {

ViewLaunch planViewLaunch(const std::optional<std::wstring>& edgePath, const std::wstring& address,
                          const std::optional<WorkArea>& workArea) {
  ViewLaunch launch;
  launch.address = address;
  // A missing or empty path leaves the DefaultBrowser kind with only the address set.
  if (!edgePath || edgePath->empty()) return launch;
  launch.kind = ViewLaunch::Kind::EdgeApp;
  launch.program = *edgePath;
  // The address holds no quotes or blanks: it is ASCII the server made.
  launch.commandLine = L"\"" + *edgePath + L"\" --app=" + address + L" --window-size=" +
                       std::to_wstring(kViewWidth) + L"," + std::to_wstring(kViewHeight);
  // A work area with no width or no height is ignored, and the window gets no position.
  if (workArea && workArea->right > workArea->left && workArea->bottom > workArea->top) {
    // With a work area of 0 to 1920 by 0 to 1040, the window lands at (1920-780)/2 = 570 and
    // (1040-620)/2 = 210; an area smaller than the window puts it at the area's top left.
    const int left = workArea->left + std::max(0, (workArea->right - workArea->left - kViewWidth) / 2);
    const int top = workArea->top + std::max(0, (workArea->bottom - workArea->top - kViewHeight) / 2);
    launch.commandLine += L" --window-position=" + std::to_wstring(left) + L"," + std::to_wstring(top);
  }
  return launch;
}

}  // namespace velmora::engine
