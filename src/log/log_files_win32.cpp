#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include "common/paths.h"
#include "log/log_files.h"

namespace velmora {

namespace {

class Win32ShellFolderOpener final : public ShellFolderOpener {
 public:
  std::intptr_t openFolder(const std::wstring& path) override {
    return reinterpret_cast<std::intptr_t>(ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr,
                                                         SW_SHOWNORMAL));
  }
};

}  // namespace

int copyLogFileFrom(const std::wstring& programFolder, const std::wstring& destinationFolder) {
  const std::wstring source = logFilePath(programFolder);
  if (!PathFileExistsW(source.c_str())) return 0;
  if (!PathIsDirectoryW(destinationFolder.c_str())) CreateDirectoryW(destinationFolder.c_str(), nullptr);
  // The logger shares its file for reading, writing and deletion, so the copy
  // works while it stays open; every line flushed so far is in the copy.
  CopyFileW(source.c_str(), logCopyPath(destinationFolder).c_str(), FALSE);
  return 0;
}

int CopyLogfile(const std::wstring& destinationFolder) {
  return copyLogFileFrom(programFolder(), destinationFolder);
}

int OpenLogFilePath(ShellFolderOpener& shell) {
  wchar_t folder[MAX_PATH + 8] = {};
  GetCurrentDirectoryW(MAX_PATH, folder);
  const std::wstring path = std::wstring(folder) + L"\\Log";
  return shellResultToCode(shell.openFolder(path));
}

int OpenLogFilePath() {
  Win32ShellFolderOpener shell;
  return OpenLogFilePath(shell);
}

}  // namespace velmora
