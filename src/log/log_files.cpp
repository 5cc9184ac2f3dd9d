/*
 * Builds the log's paths, passes the page's text to the DEBUG log, and maps the shell's result for
 * the page. For example, "C:\prog" gives "C:\prog\log\ZerEdOvarud.log".
 */
#include "log/log_files.h"

#include "common/text.h"
#include "log/program_log.h"

namespace velmora {

std::wstring logFolderPath(const std::wstring& programFolder) { return programFolder + L"\\log"; }

std::wstring logFilePath(const std::wstring& programFolder) {
  return logFolderPath(programFolder) + L"\\" + kLogFileName;
}

std::wstring logCopyPath(const std::wstring& destinationFolder) {
  return destinationFolder + L"PE_" + kLogFileName;
}

int WriteHtmlLog(const std::wstring& text) {
  // The text goes through "%s", so a '%' in it is printed rather than read as a format.
  logDebug("%s", toAnsi(text).c_str());
  return 0;
}

int shellResultToCode(std::intptr_t shellResult) {
  // Results above 32 mean success and become 0; an error such as 2 passes through unchanged.
  return shellResult <= 32 ? static_cast<int>(shellResult) : 0;
}

}  // namespace velmora
