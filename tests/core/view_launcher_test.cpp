/*
 * Checks planViewLaunch, which chooses how to open the page. Given a browser path, it builds an
 * app-mode command line with a fixed 780×620 window, plus a centred position when a work area is
 * given. Without a path, it falls back to the default browser with the bare address.
 */
#include "engine/view_launcher.h"

#include <gtest/gtest.h>

namespace velmora::engine {
namespace {

TEST(ViewLauncher, EdgeInAppModeWhenInstalledElseTheDefaultBrowser) {
  const std::wstring address = L"http://127.0.0.1:4242/token/index.html";
  // Without a work area, the command line carries the size but no position.
  const ViewLaunch edge =
      planViewLaunch(std::wstring(L"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe"), address);
  EXPECT_EQ(edge.kind, ViewLaunch::Kind::EdgeApp);
  EXPECT_EQ(edge.commandLine, L"\"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe\" --app=" +
                                  address + L" --window-size=780,620");

  // Centred on the work area; a screen smaller than the window puts it at the corner.
  EXPECT_EQ(planViewLaunch(std::wstring(L"e.exe"), address, WorkArea{0, 0, 1920, 1040}).commandLine,
            L"\"e.exe\" --app=" + address + L" --window-size=780,620 --window-position=570,210");
  // Centring the window gives (1920 - 780) / 2 = 570 and (1040 - 620) / 2 = 210. Here the work
  // area is smaller than the window, so the window goes to its top-left corner, 100,50, rather
  // than a negative offset.
  EXPECT_EQ(planViewLaunch(std::wstring(L"e.exe"), address, WorkArea{100, 50, 700, 600}).commandLine,
            L"\"e.exe\" --app=" + address + L" --window-size=780,620 --window-position=100,50");

  // An absent path and an empty path are treated alike.
  for (const auto& missing : {std::optional<std::wstring>(), std::optional<std::wstring>(L"")}) {
    const ViewLaunch browser = planViewLaunch(missing, address);
    EXPECT_EQ(browser.kind, ViewLaunch::Kind::DefaultBrowser);
    EXPECT_EQ(browser.address, address);
  }
}

}  // namespace
}  // namespace velmora::engine
