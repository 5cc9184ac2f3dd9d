// What the program does with its log file beyond writing it: where it lives,
// the page's own lines, the copy left beside a system the program worked on,
// and opening the log folder for the user.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

inline constexpr wchar_t kLogFileName[] = L"ZerEdOvarud.log";

// "<program folder>\log"
std::wstring logFolderPath(const std::wstring& programFolder);
// "<program folder>\log\ZerEdOvarud.log"
std::wstring logFilePath(const std::wstring& programFolder);
// "<folder>PE_ZerEdOvarud.log": plain concatenation, so the folder should end in '\'.
std::wstring logCopyPath(const std::wstring& destinationFolder);

// Writes the page's text as one DEBUG line, in the ANSI code page. Returns 0.
int WriteHtmlLog(const std::wstring& text);

// Copies the program log into the folder as PE_ZerEdOvarud.log, creating the
// folder (one level) when missing and replacing an earlier copy. Always 0;
// nothing is copied when there is no log yet.
int CopyLogfile(const std::wstring& destinationFolder);
int copyLogFileFrom(const std::wstring& programFolder, const std::wstring& destinationFolder);

// Opens a folder in the shell's file browser; returns the shell's result code.
class ShellFolderOpener {
 public:
  virtual ~ShellFolderOpener() = default;
  virtual std::intptr_t openFolder(const std::wstring& path) = 0;
};

// The shell's result mapped for the page: 0 on success, else its error code (<= 32).
int shellResultToCode(std::intptr_t shellResult);

// Opens "<current directory>\Log" in the shell. 0, or the shell's error code.
int OpenLogFilePath(ShellFolderOpener& shell);
int OpenLogFilePath();

}  // namespace velmora
