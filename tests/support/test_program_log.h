// The program log of the test programs: an in-memory file at level 2, so
// tests of code that logs can read what it wrote.
#pragma once

#include <string>

#include "memory_log_file_system.h"

namespace velmora::testing {

inline constexpr wchar_t kTestProgramLogPath[] = L"C:\\velmora-tests\\log\\ZerEdOvarud.log";

MemoryLogFileSystem& programLogFiles();
// Everything logged so far; clearProgramLog() empties it.
std::string programLogText();
void clearProgramLog();

}  // namespace velmora::testing
