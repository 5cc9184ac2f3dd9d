// Start-up steps of the main window that prepare the program log.
#pragma once

#include <string>

namespace velmora {

// Creates "<program folder>\log" when missing and opens the program log in
// it; false when the log file cannot be opened (lines are then dropped).
bool prepareProgramLog(const std::wstring& programFolder);

// Writes "log version: <ProductVersion> " (empty when unreadable).
void logProgramVersion();

}  // namespace velmora
