/*
 * Finds an installed Edge, first from its App Paths registration under the machine hive and then
 * the user hive, then under the Program Files folders and the local app data folder. It also reads
 * the desktop work area. openView passes both, with the address, to planViewLaunch. When the plan
 * is an Edge app window, it starts that program directly. Otherwise, or when that start fails, it
 * hands the address to the shell's default handler.
 */
#include <windows.h>
#include <shellapi.h>

#include "common/handle_win32.h"
#include "engine/view_launcher.h"
#include "engine/view_launcher_win32.h"

namespace velmora::engine {

namespace {

bool isFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::wstring> registeredEdge(HKEY root) {
  wchar_t path[MAX_PATH + 1] = {};
  // The size is in bytes and stops one wchar_t short of the buffer, so the last character always
  // stays zero.
  DWORD size = sizeof path - sizeof(wchar_t);
  if (RegGetValueW(root, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe", nullptr, RRF_RT_REG_SZ,
                   nullptr, path, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring found(path);
  // App Paths values may be quoted: "\"C:\x\msedge.exe\"" becomes C:\x\msedge.exe before the
  // existence check.
  if (found.size() > 2 && found.front() == L'"' && found.back() == L'"') found = found.substr(1, found.size() - 2);
  return isFile(found) ? std::optional<std::wstring>(found) : std::nullopt;
}

std::optional<std::wstring> edgeUnder(const wchar_t* variable) {
  wchar_t folder[MAX_PATH + 1] = {};
  const DWORD length = GetEnvironmentVariableW(variable, folder, MAX_PATH);
  // Zero means the variable is unset. A result above MAX_PATH is the size the value would need, so
  // the buffer holds nothing usable.
  if (length == 0 || length > MAX_PATH) return std::nullopt;
  const std::wstring path = std::wstring(folder) + L"\\Microsoft\\Edge\\Application\\msedge.exe";
  return isFile(path) ? std::optional<std::wstring>(path) : std::nullopt;
}

}  // namespace

std::optional<std::wstring> findEdge() {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    if (auto path = registeredEdge(root)) return path;
  }
  for (const wchar_t* variable : {L"ProgramFiles(x86)", L"ProgramFiles", L"LOCALAPPDATA"}) {
    if (auto path = edgeUnder(variable)) return path;
  }
  return std::nullopt;
}

std::optional<WorkArea> workArea() {
  RECT area = {};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) return std::nullopt;
  return WorkArea{area.left, area.top, area.right, area.bottom};
}

int openView(const std::wstring& address) {
  const ViewLaunch launch = planViewLaunch(findEdge(), address, workArea());
  if (launch.kind == ViewLaunch::Kind::EdgeApp) {
    std::wstring commandLine = launch.commandLine;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (CreateProcessW(launch.program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &process)) {
      // The handles are closed on leaving this scope. The started process keeps running and is not
      // waited for.
      UniqueHandle processHandle(process.hProcess);
      UniqueHandle threadHandle(process.hThread);
      return 0;
    }
  }
  // Why: ShellExecuteW's result is a fake HINSTANCE; above 32 means success.
  const auto result =
      reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result > 32) return 0;
  const DWORD error = GetLastError();
  // GetLastError is preferred. When it is 0, the shell's own code (at most 32) is returned
  // instead.
  return error != 0 ? static_cast<int>(error) : static_cast<int>(result);
}

}  // namespace velmora::engine
