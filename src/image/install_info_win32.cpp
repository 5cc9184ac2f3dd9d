/*
 * Implements the install info worker's system calls on Win32 and hands out the services it runs
 * with. systemInstallInfoSystem returns one function-local SystemInstallInfo, built on first use
 * and shared by every caller. systemInstallInfoServices pairs it with the caller's three records
 * and the system's console runners and clock.
 */
#include "image/install_info_win32.h"

#include <windows.h>

#include "common/handle_win32.h"
#include "common/paths.h"
#include "console/console_runner_win32.h"
#include "power/kill_process.h"

namespace velmora {

namespace {

class SystemInstallInfo final : public InstallInfoSystem {
 public:
  std::wstring programFolder() override { return velmora::programFolder(); }

  std::wstring tempPath() override {
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, path);
    // GetTempPathW returns 0 on failure and a length above the buffer when the path does not fit,
    // so both cases give an empty string.
    return length > MAX_PATH ? std::wstring() : std::wstring(path, length);
  }

  std::uint64_t fileSize(const std::wstring& path) override {
    WIN32_FIND_DATAW data;
    // The find handle closes itself on return; a path that matches nothing yields an invalid
    // handle and so size 0.
    const UniqueFindHandle find(FindFirstFileW(path.c_str(), &data));
    if (!find) return 0;
    // The two 32-bit halves join into one size: high 1, low 0 gives 4294967296 bytes.
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }

  std::vector<FileEntry> listFilesRecursive(const std::wstring& folder) override {
    std::vector<FileEntry> files;
    ListFilesRecursive(folder, files, true);
    return files;
  }

  bool deleteFile(const std::wstring& path) override { return DeleteFileW(path.c_str()) != FALSE; }

  void endProcess(const std::wstring& name) override { KillProcessByName(name); }
};

}  // namespace

InstallInfoSystem& systemInstallInfoSystem() {
  // Built once on the first call, which C++ makes thread-safe, and kept for the life of the
  // program.
  static SystemInstallInfo system;
  return system;
}

InstallInfoServices systemInstallInfoServices(InstallSource& source, DiskList& diskList, Notifier& notifier) {
  return InstallInfoServices{source,       diskList, notifier, systemConsoleRunners(), systemInstallInfoSystem(),
                             systemClock()};
}

}  // namespace velmora
