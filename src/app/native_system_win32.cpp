#include <windows.h>

#include "app/native_system_win32.h"
#include "app/version_info.h"
#include "common/proc_address_win32.h"
#include "log/log_files.h"

namespace velmora {

namespace {

using RtlGetNtVersionNumbersFunction = void(WINAPI*)(DWORD* major, DWORD* minor, DWORD* build);
using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW* information);

}  // namespace

NativeSystem::NtVersion Win32NativeSystem::ntVersion() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  NtVersion version;
  if (const auto numbers = procAddress<RtlGetNtVersionNumbersFunction>(ntdll, "RtlGetNtVersionNumbers")) {
    DWORD major = 0, minor = 0, build = 0;
    numbers(&major, &minor, &build);
    version = {major, minor, build & 0xFFFFu};
  } else if (const auto getVersion = procAddress<RtlGetVersionFunction>(ntdll, "RtlGetVersion")) {
    // Why: RtlGetNtVersionNumbers is undocumented; RtlGetVersion reports the
    // same numbers on every system that lacks it.
    OSVERSIONINFOW information = {};
    information.dwOSVersionInfoSize = sizeof information;
    if (getVersion(&information) == 0) {
      version = {information.dwMajorVersion, information.dwMinorVersion, information.dwBuildNumber & 0xFFFFu};
    }
  }
  return version;
}

unsigned Win32NativeSystem::nativeProcessorArchitecture() {
  SYSTEM_INFO information = {};
  GetNativeSystemInfo(&information);
  return information.wProcessorArchitecture;
}

std::optional<std::string> Win32NativeSystem::programFileVersion() {
  return readVersionString("FileVersion", programPathAnsi());
}

int Win32NativeSystem::writeHtmlLog(const std::wstring& text) { return WriteHtmlLog(text); }

int Win32NativeSystem::copyLogfile(const std::wstring& folder) { return CopyLogfile(folder); }

int Win32NativeSystem::openLogFilePath() { return OpenLogFilePath(); }

}  // namespace velmora
