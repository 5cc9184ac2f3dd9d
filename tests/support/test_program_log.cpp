/*
 * Provides the test build's programLog(): a Logger created on first use over the in-memory file
 * system from programLogFiles() and a fixed environment, opened at the test log path and never
 * deleted, so logging still works during static destruction. The text helpers call programLog()
 * first so the file exists before they read or clear it.
 */
#include "test_program_log.h"

#include "log/program_log.h"

namespace velmora {

namespace {
testing::FixedLogEnvironment& environment() {
  static testing::FixedLogEnvironment instance;
  return instance;
}
}  // namespace

Logger& programLog() {
  static Logger* log = [] {
    auto* created = new Logger(testing::programLogFiles(), environment(), 2);
    created->open(testing::kTestProgramLogPath);
    return created;
  }();
  return *log;
}

namespace testing {

MemoryLogFileSystem& programLogFiles() {
  static MemoryLogFileSystem files;
  return files;
}

std::string programLogText() {
  programLog();
  return programLogFiles().contents(kTestProgramLogPath);
}

void clearProgramLog() {
  programLog();
  programLogFiles().setContents(kTestProgramLogPath, std::string());
}

}  // namespace testing
}  // namespace velmora
