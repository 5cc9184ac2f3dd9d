/*
 * Answers NativeSystem with Win32 calls. The version comes from ntdll by a looked-up function with
 * a fallback, names and domain come from fixed 512-character buffers, folders are opened through
 * the shell, files are picked in the common open dialog, and the log operations forward to the
 * log-file functions.
 */
#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <vector>

#include "app/native_system_win32.h"
#include "app/file_dialog_filter.h"
#include "app/version_info.h"
#include "common/paths.h"
#include "common/proc_address_win32.h"
#include "log/log_files.h"

namespace velmora {

namespace {

using RtlGetNtVersionNumbersFunction = void(WINAPI*)(DWORD* major, DWORD* minor, DWORD* build);
using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW* information);

}  // namespace

// ntdll is loaded in every Windows process, so the handle is not checked. When neither function is
// found the version stays 0.0.0, which windowsVersionClass turns into 0.
NativeSystem::NtVersion Win32NativeSystem::ntVersion() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  NtVersion version;
  if (const auto numbers = procAddress<RtlGetNtVersionNumbersFunction>(ntdll, "RtlGetNtVersionNumbers")) {
    DWORD major = 0, minor = 0, build = 0;
    numbers(&major, &minor, &build);
    // Only the low 16 bits of the build are kept, as windowsVersionClass does too.
    version = {major, minor, build & 0xFFFFu};
  } else if (const auto getVersion = procAddress<RtlGetVersionFunction>(ntdll, "RtlGetVersion")) {
    // Why: RtlGetNtVersionNumbers is undocumented; RtlGetVersion reports the
    // same numbers on every system that lacks it.
    OSVERSIONINFOW information = {};
    information.dwOSVersionInfoSize = sizeof information;
    // RtlGetVersion returns 0 on success; on failure the version stays zero.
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

NativeSystem::MachineInfo Win32NativeSystem::machineInfo() {
  MachineInfo info;
  wchar_t text[512] = {};
  DWORD length = 512;
  if (GetUserNameW(text, &length)) info.user = text;
  // GetUserNameW rewrote the length, so it is reset before the buffer is reused.
  length = 512;
  if (GetComputerNameW(text, &length)) info.machine = text;
  // The variable's length comes back; 0 when it is unset and at least 512 when it does not fit,
  // and both leave the domain empty.
  length = GetEnvironmentVariableW(L"USERDOMAIN", text, 512);
  if (length > 0 && length < 512) info.domain = text;
  return info;
}

std::wstring Win32NativeSystem::programFolder() { return velmora::programFolder(); }

int Win32NativeSystem::openFolder(const std::wstring& path) {
  // Only folders: a path to a program must never be started from the page.
  if (path.empty() || !PathIsDirectoryW(path.c_str())) return ERROR_PATH_NOT_FOUND;
  // ShellExecuteW's result is an HINSTANCE holding a status number; it is cast to an integer for
  // shellResultToCode.
  return shellResultToCode(reinterpret_cast<std::intptr_t>(
      ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL)));
}

std::wstring Win32NativeSystem::selectFile(const std::wstring& filter) {
  const std::wstring filters = dialogFilter(filter);
  // 32768 characters, zero-filled so the dialog starts with no file name.
  std::vector<wchar_t> path(32768, L'\0');
  OPENFILENAMEW dialog = {};
  dialog.lStructSize = sizeof dialog;
  dialog.lpstrFilter = filters.c_str();
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = static_cast<DWORD>(path.size());
  // OFN_NOCHANGEDIR keeps the process's current directory, which relative paths such as the
  // language settings' ".\config.ini" depend on.
  dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
  // Cancelling and dialog errors both give an empty path.
  return GetOpenFileNameW(&dialog) ? std::wstring(path.data()) : std::wstring();
}

bool Win32NativeSystem::programItemExists(const std::wstring& name, bool folder) {
  const DWORD attributes = GetFileAttributesW((velmora::programFolder() + L"\\" + name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // The kind must match too: a folder found where a file is asked for gives false.
  return ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == folder;
}

}  // namespace velmora
