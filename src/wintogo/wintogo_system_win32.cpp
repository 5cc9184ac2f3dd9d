/*
 * Implements the two system seams on Windows. Win32WinToGoSystem passes file, log, process and
 * drive calls on to the program's helpers and Win32 calls, and takes the disk inventory and
 * protected disks from functions given at construction when they are set. Win32BootStoreSystem
 * wraps native system information, WOW64 redirection looked up in kernel32 at run time, token
 * privileges, local time and hive edits under HKEY_LOCAL_MACHINE. systemWinToGoSystem and
 * systemBootStoreSystem each hand out one object created on first call. The value
 * disableFsRedirection writes into `previous` is the one revertFsRedirection must get back.
 */
#include "wintogo/wintogo_system_win32.h"

#include <windows.h>

#include "common/clock.h"
#include "common/handle_win32.h"
#include "common/paths.h"
#include "common/proc_address_win32.h"
#include "disk/system_disks.h"
#include "files/file_tree.h"
#include "log/log_files.h"
#include "power/kill_process.h"
#include "wintogo/disk_format.h"

namespace velmora {

std::wstring Win32WinToGoSystem::programFolder() { return velmora::programFolder(); }

int Win32WinToGoSystem::readProfileInt(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                                       int fallback) {
  return static_cast<int>(GetPrivateProfileIntW(section.c_str(), key.c_str(), fallback, file.c_str()));
}

// An empty m_buildInventory, as in the default-constructed object, means the system's own
// inventory pass fills `inventory`.
void Win32WinToGoSystem::buildDiskInventory(DiskInventory& inventory) {
  if (m_buildInventory) {
    m_buildInventory(inventory);
  } else {
    velmora::buildDiskInventory(inventory);
  }
}

ProtectedDisks Win32WinToGoSystem::protectedDisks() {
  return m_protectedDisks ? m_protectedDisks() : readProtectedDisks();
}

std::vector<std::wstring> Win32WinToGoSystem::logicalDriveRoots() {
  std::vector<std::wstring> roots;
  // Asked with no buffer, the call returns the length it needs, including the final terminating
  // null; zero means it failed, and the list stays empty.
  const DWORD needed = GetLogicalDriveStringsW(0, nullptr);
  if (needed == 0) return roots;
  std::wstring buffer(needed + 1, L'\0');
  const DWORD length = GetLogicalDriveStringsW(static_cast<DWORD>(buffer.size()), buffer.data());
  // A length larger than the buffer means the drive list grew between the two calls, so nothing is
  // returned rather than a partial list.
  if (length == 0 || length > buffer.size()) return roots;
  // The buffer holds null-separated roots and ends with an empty string, so "C:\", null, "e:\",
  // null, null yields {"C:\", "e:\"}.
  for (const wchar_t* root = buffer.c_str(); *root; root += wcslen(root) + 1) roots.emplace_back(root);
  return roots;
}

bool Win32WinToGoSystem::fileExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // A missing or unreadable path gives INVALID_FILE_ATTRIBUTES, and a directory counts as no file.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Win32WinToGoSystem::deleteFile(const std::wstring& path) { return DeleteFileW(path.c_str()) != FALSE; }

bool Win32WinToGoSystem::ensureParentDirectory(const std::wstring& path) { return EnsureParentDirectory(path); }

bool Win32WinToGoSystem::copyFileWithRetry(const std::wstring& source, const std::wstring& destination) {
  // Uses the system clock for its retries, whatever Clock the job itself was given.
  return CopyFileWithRetry(source, destination, systemClock());
}

void Win32WinToGoSystem::copyDirectoryTree(const std::wstring& source, const std::wstring& destination) {
  CopyDirectoryTree(source, destination, systemClock());
}

void Win32WinToGoSystem::emptyDirectoryTree(const std::wstring& directory) { EmptyDirectoryTree(directory); }

void Win32WinToGoSystem::copyLogfile(const std::wstring& folder) { CopyLogfile(folder); }

void Win32WinToGoSystem::endProcessByName(const std::wstring& name) { KillProcessByName(name); }

void Win32WinToGoSystem::debugOutput(const std::string& text) { OutputDebugStringA(text.c_str()); }

unsigned Win32BootStoreSystem::nativeProcessorArchitecture() {
  SYSTEM_INFO info = {};
  GetNativeSystemInfo(&info);
  return info.wProcessorArchitecture;
}

bool Win32BootStoreSystem::disableFsRedirection(void*& previous) {
  using Disable = BOOL(WINAPI*)(PVOID*);
  // Looked up by name, so a kernel32 without the function yields false instead of stopping the
  // program from loading. True only means the function was found and called.
  const auto disable = procAddress<Disable>(GetModuleHandleW(L"kernel32.dll"), "Wow64DisableWow64FsRedirection");
  if (!disable) return false;
  disable(&previous);
  return true;
}

bool Win32BootStoreSystem::revertFsRedirection(void* previous) {
  using Revert = BOOL(WINAPI*)(PVOID);
  const auto revert = procAddress<Revert>(GetModuleHandleW(L"kernel32.dll"), "Wow64RevertWow64FsRedirection");
  if (!revert) return false;
  revert(previous);
  return true;
}

void Win32BootStoreSystem::enableBackupRestorePrivileges() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return;
  // Closes the token on every return below.
  const UniqueHandle owned(token);
  // TOKEN_PRIVILEGES with room for three entries.
  struct {
    DWORD count;
    LUID_AND_ATTRIBUTES privileges[3];
  } wanted = {};
  const wchar_t* const names[] = {SE_DEBUG_NAME, SE_BACKUP_NAME, SE_RESTORE_NAME};
  for (const wchar_t* name : names) {
    LUID luid;
    // A privilege the system cannot look up is skipped, so entries 0 to count-1 stay filled with
    // no gaps.
    if (!LookupPrivilegeValueW(nullptr, name, &luid)) continue;
    wanted.privileges[wanted.count].Luid = luid;
    wanted.privileges[wanted.count].Attributes = SE_PRIVILEGE_ENABLED;
    ++wanted.count;
  }
  if (wanted.count == 0) return;
  // FALSE keeps other privileges as they are; no previous state is asked for, and the result is
  // not checked.
  AdjustTokenPrivileges(token, FALSE, reinterpret_cast<TOKEN_PRIVILEGES*>(&wanted), 0, nullptr, nullptr);
}

LocalTime Win32BootStoreSystem::localTime() {
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  // Milliseconds and the weekday are dropped.
  return LocalTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

long Win32BootStoreSystem::loadHive(const std::wstring& name, const std::wstring& file) {
  // Mounts the hive file as HKLM\name; the system requires the backup and restore privileges for
  // this.
  return RegLoadKeyW(HKEY_LOCAL_MACHINE, name.c_str(), file.c_str());
}

long Win32BootStoreSystem::setDwordValue(const std::wstring& subkey, const std::wstring& valueName,
                                         std::uint32_t data) {
  const DWORD value = data;
  // Writes a 4-byte REG_DWORD, creating the subkey if it is missing.
  return RegSetKeyValueW(HKEY_LOCAL_MACHINE, subkey.c_str(), valueName.c_str(), REG_DWORD, &value, sizeof value);
}

long Win32BootStoreSystem::unloadHive(const std::wstring& name) {
  return RegUnLoadKeyW(HKEY_LOCAL_MACHINE, name.c_str());
}

WinToGoSystem& systemWinToGoSystem() {
  // A function-local static, created once even when called from several threads, and living until
  // the program exits.
  static Win32WinToGoSystem system;
  return system;
}

BootStoreSystem& systemBootStoreSystem() {
  static Win32BootStoreSystem system;
  return system;
}

// A fresh default object, so the drive roots always come from the system, whatever inventory was
// handed in elsewhere.
wchar_t FindFreeDriveLetter() { return firstFreeDriveLetter(Win32WinToGoSystem().logicalDriveRoots()); }

}  // namespace velmora
