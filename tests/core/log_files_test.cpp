/*
 * Checks that the log file paths join their parts without adding a separator, how shell results
 * map to codes, and that WriteHtmlLog writes each text as one DEBUG line.
 */
#include "log/log_files.h"

#include <gtest/gtest.h>

#include "test_program_log.h"

namespace velmora {
namespace {

TEST(LogFiles, PathsAreBuiltByPlainConcatenation) {
  EXPECT_EQ(logFilePath(L"C:\\Tools"), L"C:\\Tools\\log\\ZerEdOvarud.log");
  EXPECT_EQ(logCopyPath(L"D:\\target\\"), L"D:\\target\\PE_ZerEdOvarud.log");
  // Without a trailing backslash, the file name runs straight on from the folder.
  EXPECT_EQ(logCopyPath(L"D:\\target"), L"D:\\targetPE_ZerEdOvarud.log");
}

// Results above 32 become 0; any other result comes back unchanged, 0 included.
TEST(LogFiles, ShellResultsAbove32MeanSuccess) {
  EXPECT_EQ(shellResultToCode(33), 0);
  EXPECT_EQ(shellResultToCode(42), 0);
  EXPECT_EQ(shellResultToCode(32), 32);
  EXPECT_EQ(shellResultToCode(2), 2);
  EXPECT_EQ(shellResultToCode(0), 0);
}

TEST(LogFiles, HtmlLogWritesOneDebugLineInTheAnsiCodePage) {
  testing::clearProgramLog();
  EXPECT_EQ(WriteHtmlLog(L"42"), 0);
  // Format-like sequences in the text stay exactly as written.
  EXPECT_EQ(WriteHtmlLog(L"percent %s %d stays literal"), 0);
  EXPECT_EQ(testing::programLogText(),
            "[2022-08-20] [14-07-03] [T:5432 ] [DEBUG]: 42\n"
            "[2022-08-20] [14-07-03] [T:5432 ] [DEBUG]: percent %s %d stays literal\n");
}

}  // namespace
}  // namespace velmora
