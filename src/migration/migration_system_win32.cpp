/*
 * Backs the migration workers' file and imaging seams with Win32 calls. systemMigrationFiles and
 * systemWimImaging each hand out one function-local instance, built on first use.
 * systemPeBuilderServices bundles both with the stop requests, console runners, clock and
 * inventory functions for one PE build. The imaging instance loads its library lazily, at most
 * once, and its three calls share that load result. systemSourcePath works on a snapshot of the
 * disk list, so GetSourcePath runs without holding the list's lock.
 */
#include "migration/migration_system_win32.h"

#include <windows.h>

#include <mutex>

#include "common/handle_win32.h"
#include "common/paths.h"
#include "common/proc_address_win32.h"
#include "common/profile_file_win32.h"
#include "common/stop_requests.h"
#include "common/text.h"
#include "console/console_runner_win32.h"
#include "disk/system_disks.h"
#include "files/file_tree.h"
#include "log/log_files.h"
#include "log/program_log.h"
#include "migration/pe_config.h"

namespace velmora {

namespace {

// The walk is depth first: each subfolder is emptied and removed by the recursive call before the
// walk goes on. A file that cannot be deleted is logged and skipped, so one failure does not stop
// the walk. When FindFirstFileA fails, for instance on a missing folder, nothing is removed and
// nothing is logged.
void RemoveDirectoryTree(const std::string& folder) {
  WIN32_FIND_DATAA entry;
  const UniqueFindHandle find(FindFirstFileA((folder + "\\*.*").c_str(), &entry));
  if (!find) return;
  do {
    const std::string name = entry.cFileName;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "\\" + name;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      RemoveDirectoryTree(path);
      continue;
    }
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileA(path.c_str())) {
      logDebug("Delete file %s ,error=0x%x", path.c_str(), static_cast<unsigned>(GetLastError()));
    }
  } while (FindNextFileA(find.get(), &entry));
  // Attributes are reset to normal on each file and on the folder itself before removal, so a
  // read-only entry does not block the delete.
  SetFileAttributesA(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!RemoveDirectoryA(folder.c_str())) {
    logDebug("Remove dir %s ,error=0x%x", folder.c_str(), static_cast<unsigned>(GetLastError()));
  }
}

DWORD attributesOf(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

class SystemMigrationFiles final : public MigrationFiles {
 public:
  std::wstring programFolder() override { return velmora::programFolder(); }

  std::string programFileNameAnsi() override {
    wchar_t path[1024] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, 1023);
    const std::wstring module(path, length);
    // Example: "D:\Velmora\velmora.exe" gives "velmora.exe". With no '\' at all, npos + 1 wraps to
    // 0 and the whole path is kept.
    return toAnsi(module.substr(module.rfind(L'\\') + 1));
  }

  std::wstring systemDirectory() override {
    wchar_t path[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    // A length of MAX_PATH or more is the size the call would need, meaning the buffer was too
    // short. That case and 0 (failure) both give an empty result.
    return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(path, length);
  }

  bool exists(const std::wstring& path) override { return attributesOf(path) != INVALID_FILE_ATTRIBUTES; }
  bool isFile(const std::wstring& path) override {
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }
  bool isDirectory(const std::wstring& path) override {
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  }
  bool createDirectory(const std::wstring& path) override { return CreateDirectoryW(path.c_str(), nullptr) != FALSE; }

  std::uint32_t createEmptyFile(const std::wstring& path) override {
    const UniqueFileHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file ? 0 : GetLastError();
  }

  bool deleteFile(const std::wstring& path) override { return DeleteFileW(path.c_str()) != FALSE; }

  std::uint32_t copyFile(const std::wstring& source, const std::wstring& destination) override {
    return CopyFileW(source.c_str(), destination.c_str(), FALSE) ? 0 : GetLastError();
  }

  WriteResult writeNewFile(const std::wstring& path, const std::vector<std::string>& chunks) override {
    WriteResult result;
    const DWORD attributes = attributesOf(path);
    // Any existing file whose attributes are not exactly FILE_ATTRIBUTE_NORMAL is made normal and
    // deleted first, so a file with only the archive bit set is deleted too. The results of both
    // calls are ignored and CreateFileW has the final say.
    if (attributes != INVALID_FILE_ATTRIBUTES && attributes != FILE_ATTRIBUTE_NORMAL) {
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(path.c_str());
    }
    const UniqueFileHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
      result.error = GetLastError();
      return result;
    }
    result.opened = true;
    for (const auto& chunk : chunks) {
      DWORD written = 0;
      // A short write counts as a failure, and chunksWritten counts only complete chunks, so the
      // caller can tell which chunk failed. With two chunks, 0 means the first failed and 1 the
      // second.
      if (!WriteFile(file.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr) ||
          written != chunk.size()) {
        result.error = GetLastError();
        break;
      }
      ++result.chunksWritten;
    }
    return result;
  }

  bool ensureParentDirectory(const std::wstring& path) override { return EnsureParentDirectory(path); }
  void copyDirectoryTree(const std::wstring& source, const std::wstring& destination) override {
    CopyDirectoryTree(source, destination, systemClock());
  }
  void removeDirectoryTree(const std::string& folder) override { RemoveDirectoryTree(folder); }

  wchar_t findFreeDriveLetter() override {
    const DWORD used = GetLogicalDrives();
    for (wchar_t letter = L'C'; letter <= L'Z'; ++letter) {
      // Bit 0 of the mask is A, so letter - 'A' picks the letter's bit, and A and B are never
      // offered. Example: a mask of 0b1101 (A, C and D in use) returns 'E'.
      if (!(used & (1u << (letter - L'A')))) return letter;
    }
    return 0;
  }

  std::unique_ptr<ProfileFile> openProfile(const std::wstring& path) override {
    return std::make_unique<Win32ProfileFile>(path);
  }

  void copyLog(const std::wstring& folder) override { CopyLogfile(folder); }
};

// The imaging library's three calls, as the system declares them.
using WimGetMountedImageHandleFn = BOOL(WINAPI*)(PCWSTR, DWORD, PHANDLE, PHANDLE);
using WimUnmountImageHandleFn = BOOL(WINAPI*)(HANDLE, DWORD);
using WimCloseHandleFn = BOOL(WINAPI*)(HANDLE);

class SystemWimImaging final : public WimImaging {
 public:
  bool getMountedImageHandle(const std::wstring& mountPath, Handle& wimHandle, Handle& imageHandle,
                             std::uint32_t& error) override {
    load();
    if (!m_get) {
      error = m_loadError;
      return false;
    }
    HANDLE wim = nullptr;
    HANDLE image = nullptr;
    const BOOL done = m_get(mountPath.c_str(), 0, &wim, &image);
    error = done ? 0 : GetLastError();
    wimHandle = wim;
    imageHandle = image;
    return done != FALSE;
  }
  bool unmountImageHandle(Handle imageHandle, std::uint32_t& error) override {
    load();
    if (!m_unmount) {
      error = m_loadError;
      return false;
    }
    const BOOL done = m_unmount(static_cast<HANDLE>(imageHandle), 0);
    error = done ? 0 : GetLastError();
    return done != FALSE;
  }
  void closeHandle(Handle handle) override {
    load();
    if (m_close) m_close(static_cast<HANDLE>(handle));
  }

 private:
  void load() {
    // std::call_once runs the load exactly once, even when the three calls race from several
    // threads. Every later call only reads the result.
    std::call_once(m_loaded, [this] {
      // Why the full path: an optional system library is never taken from
      // the current folder.
      wchar_t folder[MAX_PATH] = {};
      const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
      const std::wstring path = std::wstring(folder, length) + L"\\wimgapi.dll";
      // When GetSystemDirectoryW fails, length is 0, so the library is not loaded and the error
      // recorded is that call's.
      const HMODULE module = length ? LoadLibraryW(path.c_str()) : nullptr;
      if (!module) {
        m_loadError = GetLastError();
        return;
      }
      m_get = procAddress<WimGetMountedImageHandleFn>(module, "WIMGetMountedImageHandle");
      m_unmount = procAddress<WimUnmountImageHandleFn>(module, "WIMUnmountImageHandle");
      m_close = procAddress<WimCloseHandleFn>(module, "WIMCloseHandle");
      // If the library lacks any of the three functions, the two pointers tested by
      // getMountedImageHandle and unmountImageHandle are cleared, so both fail with
      // ERROR_PROC_NOT_FOUND. m_close keeps whatever was found. The module is never freed, so the
      // pointers stay valid.
      if (!m_get || !m_unmount || !m_close) {
        m_loadError = ERROR_PROC_NOT_FOUND;
        m_get = nullptr;
        m_unmount = nullptr;
      }
    });
  }

  std::once_flag m_loaded;
  std::uint32_t m_loadError = ERROR_MOD_NOT_FOUND;
  WimGetMountedImageHandleFn m_get = nullptr;
  WimUnmountImageHandleFn m_unmount = nullptr;
  WimCloseHandleFn m_close = nullptr;
};

}  // namespace

MigrationFiles& systemMigrationFiles() {
  // Built on first call, with the language guaranteeing a single construction across threads;
  // every caller then shares this one object.
  static SystemMigrationFiles files;
  return files;
}

WimImaging& systemWimImaging() {
  static SystemWimImaging imaging;
  return imaging;
}

PeBuilderServices systemPeBuilderServices(DiskList& diskList, Notifier& notifier) {
  // Aggregate initialisation goes by position, so this order must follow the field order of
  // PeBuilderServices. The last two entries are the functions the PE builder calls to rebuild the
  // inventory and to read the protected disks.
  return PeBuilderServices{
      diskList,           notifier,      stopRequests(),     systemConsoleRunners(), systemMigrationFiles(),
      systemWimImaging(), systemClock(), buildDiskInventory, readProtectedDisks};
}

std::wstring systemSourcePath(DiskList& diskList) {
  DiskInventory disks;
  {
    // Only the copy is made under the lock. Opening the configuration and running GetSourcePath
    // happen afterwards, without blocking others on the disk list.
    std::lock_guard<std::mutex> guard(diskList.lock);
    disks = diskList.disks;
  }
  Win32ProfileFile config(autoRunFilePath(velmora::programFolder()));
  return GetSourcePath(disks, config, systemMigrationFiles());
}

}  // namespace velmora
