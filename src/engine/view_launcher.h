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

// Edge in app mode when its path is known, else the default browser.
ViewLaunch planViewLaunch(const std::optional<std::wstring>& edgePath, const std::wstring& address);

}  // namespace velmora::engine
