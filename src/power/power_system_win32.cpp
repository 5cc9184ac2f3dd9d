/*
 * Implements PowerSystem with Win32 calls. The privilege step opens this process's token, looks up
 * SeShutdownPrivilege and enables it, and each of these three steps has its own negative code when
 * it fails. The shutdown and power-state requests do not return or check the result of their
 * calls.
 */
#include "power/power_system_win32.h"

#include <windows.h>

#include "common/handle_win32.h"

namespace velmora {

namespace {
constexpr DWORD kShutdownReason = 0x40000;  // SHTDN_REASON_MAJOR_APPLICATION
}

int Win32PowerSystem::enableShutdownPrivilege() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return kPowerTokenFailed;
  // From here the token is owned, so its handle is closed on every return below, including the one
  // after a failed lookup.
  const UniqueHandle ownedToken(token);
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &privileges.Privileges[0].Luid)) {
    return kPowerLookupFailed;
  }
  // A call that succeeds without assigning the privilege counts as success:
  // the request that follows then fails on its own.
  if (!AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr)) return kPowerAdjustFailed;
  return kPowerRequested;
}

void Win32PowerSystem::initiateShutdown(bool restart) {
  InitiateSystemShutdownExW(nullptr, nullptr, 0, FALSE, restart ? TRUE : FALSE, kShutdownReason);
}

void Win32PowerSystem::setSystemPowerState(bool suspend) { SetSystemPowerState(suspend ? TRUE : FALSE, TRUE); }

int PowerOperate(const ScriptValue& code) {
  // A new object is made for each request; it holds no state between calls.
  Win32PowerSystem system;
  return PowerOperate(code, system);
}

}  // namespace velmora
