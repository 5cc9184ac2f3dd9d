#include "engine/view_launcher.h"

#include <gtest/gtest.h>

namespace velmora::engine {
namespace {

TEST(ViewLauncher, EdgeInAppModeWhenInstalledElseTheDefaultBrowser) {
  const std::wstring address = L"http://127.0.0.1:4242/token/index.html";
  const ViewLaunch edge =
      planViewLaunch(std::wstring(L"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe"), address);
  EXPECT_EQ(edge.kind, ViewLaunch::Kind::EdgeApp);
  EXPECT_EQ(edge.commandLine,
            L"\"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe\" --app=" + address);

  for (const auto& missing : {std::optional<std::wstring>(), std::optional<std::wstring>(L"")}) {
    const ViewLaunch browser = planViewLaunch(missing, address);
    EXPECT_EQ(browser.kind, ViewLaunch::Kind::DefaultBrowser);
    EXPECT_EQ(browser.address, address);
  }
}

}  // namespace
}  // namespace velmora::engine
