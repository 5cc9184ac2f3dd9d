#include <windows.h>
#include <shlwapi.h>

#include "app/startup.h"
#include "app/version_info.h"
#include "log/log_files.h"
#include "log/program_log.h"

namespace velmora {

bool prepareProgramLog(const std::wstring& programFolder) {
  const std::wstring folder = logFolderPath(programFolder);
  if (!PathIsDirectoryW(folder.c_str())) CreateDirectoryW(folder.c_str(), nullptr);
  return programLog().open(logFilePath(programFolder));
}

void logProgramVersion() {
  const auto version = readVersionString("ProductVersion", programPathAnsi());
  logDebug("log version: %s ", version.value_or(std::string()).c_str());
}

}  // namespace velmora
