// The program log of the Windows build. Its objects are created during static
// initialisation, before wWinMain runs; the level comes from the settings file
// in the current directory at that moment.
#include "common/profile_file_win32.h"
#include "log/log_file_system_win32.h"
#include "log/log_level.h"
#include "log/program_log.h"

namespace velmora {

namespace {

int levelFromSettings() {
  Win32ProfileFile settings(kSettingsFile);
  return readLogLevel(settings);
}

// One translation unit, so these are constructed in this order.
Win32LogFileSystem g_logFiles;
Win32LogEnvironment g_logEnvironment;
Logger g_programLog(g_logFiles, g_logEnvironment, levelFromSettings());

}  // namespace

Logger& programLog() { return g_programLog; }

}  // namespace velmora
