// The Windows side of the power operations under Wine. Only the privilege
// step and the refusals run here: the shutdown and power-state requests are
// never made by a test (their logic is tested in core/power_test.cpp).
#include "power/power_system_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "common/handle_win32.h"

namespace velmora {
namespace {

bool shutdownPrivilegeEnabled() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  const UniqueHandle owned(token);
  LUID shutdown = {};
  if (!LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &shutdown)) return false;
  PRIVILEGE_SET wanted = {};
  wanted.PrivilegeCount = 1;
  wanted.Control = PRIVILEGE_SET_ALL_NECESSARY;
  wanted.Privilege[0].Luid = shutdown;
  BOOL held = FALSE;
  return PrivilegeCheck(token, &wanted, &held) && held;
}

TEST(PowerWin32, EnablesTheShutdownPrivilegeOfThisProcess) {
  Win32PowerSystem system;
  EXPECT_EQ(system.enableShutdownPrivilege(), kPowerRequested);
  EXPECT_TRUE(shutdownPrivilegeEnabled());
}

TEST(PowerWin32, RefusesBadCodesBeforeTouchingTheSystem) {
  for (const ScriptValue& code : {ScriptValue::integer(0), ScriptValue::integer(5), ScriptValue::string(L"text")}) {
    EXPECT_EQ(PowerOperate(code), kPowerBadCode);
  }
}

}  // namespace
}  // namespace velmora
