// How the page is opened for the user: in an app-mode window of the
// installed Edge (no address bar, its own taskbar entry), else in the
// default browser.
#pragma once

#include <optional>
#include <string>

namespace velmora::engine {

struct ViewLaunch {
  enum class Kind { EdgeApp, DefaultBrowser } kind = Kind::DefaultBrowser;
  std::wstring program;      // Edge's path (EdgeApp)
  std::wstring commandLine;  // the full command line (EdgeApp)
  std::wstring address;      // the page's address
};

// The screen area windows may use (without the taskbar), in pixels.
struct WorkArea {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// The page's fixed window size.
inline constexpr int kViewWidth = 780;
inline constexpr int kViewHeight = 620;

// Edge in app mode when its path is known, else the default browser. The
// app window gets the page's size, centred on the work area when it is known.
ViewLaunch planViewLaunch(const std::optional<std::wstring>& edgePath, const std::wstring& address,
                          const std::optional<WorkArea>& workArea = std::nullopt);

}  // namespace velmora::engine
