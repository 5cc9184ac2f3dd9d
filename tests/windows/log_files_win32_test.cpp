// Copying the log, opening its folder, and the page's own log lines, on real
// files and the real code page conversion.
#include <windows.h>

#include <gtest/gtest.h>

#include "log/log_files.h"
#include "temp_folder_win32.h"
#include "test_program_log.h"

namespace velmora {
namespace {

using testing::fileExists;
using testing::readFileBytes;
using testing::TempFolder;
using testing::writeFileBytes;

// Each test gets a program folder already holding a one-line log, and a separate target folder to
// copy into.
class LogCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    // Creates the folder logFilePath points into before the log is written there.
    CreateDirectoryW(logFolderPath(program.path()).c_str(), nullptr);
    writeFileBytes(logFilePath(program.path()), "line one\n");
  }
  TempFolder program;
  TempFolder target;
};

TEST_F(LogCopy, CopiesIntoTheFolderAndReplacesAnEarlierCopy) {
  const std::wstring folder = target / L"ProgramData\\";  // missing: created
  EXPECT_EQ(copyLogFileFrom(program.path(), folder), 0);
  EXPECT_EQ(readFileBytes(folder + L"PE_ZerEdOvarud.log"), "line one\n");

  // A second line in the source shows the next copy overwrites the earlier one instead of keeping
  // it.
  writeFileBytes(logFilePath(program.path()), "line one\nline two\n");
  EXPECT_EQ(copyLogFileFrom(program.path(), folder), 0);
  EXPECT_EQ(readFileBytes(folder + L"PE_ZerEdOvarud.log"), "line one\nline two\n");
}

TEST_F(LogCopy, WithoutTheFinalBackslashTheNameIsConcatenated) {
  // No trailing backslash: the folder is still created, but the file name is appended straight to
  // "target", so the copy lands beside it.
  const std::wstring folder = target / L"target";
  EXPECT_EQ(copyLogFileFrom(program.path(), folder), 0);
  EXPECT_EQ(GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(readFileBytes(target / L"targetPE_ZerEdOvarud.log"), "line one\n");
}

TEST_F(LogCopy, NothingHappensWithoutALog) {
  TempFolder empty;
  const std::wstring folder = target / L"never\\";
  // With no log in the program folder the call still returns 0 and the target folder is never
  // created.
  EXPECT_EQ(copyLogFileFrom(empty.path(), folder), 0);
  EXPECT_FALSE(fileExists(folder));
}

// Records the requested path and answers with result; the test shows 42 comes back from
// OpenLogFilePath as 0 while 3 is passed through.
class RecordingShell final : public ShellFolderOpener {
 public:
  std::intptr_t openFolder(const std::wstring& path) override {
    opened = path;
    return result;
  }
  std::wstring opened;
  std::intptr_t result = 42;
};

TEST(OpenLogFolder, OpensLogUnderTheCurrentDirectoryAndMapsTheResult) {
  TempFolder folder;
  testing::ScopedCurrentDirectory current(folder.path());
  // Read back from the system instead of taken from folder.path(), so it matches how the current
  // directory is reported.
  wchar_t expected[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, expected);

  RecordingShell shell;
  EXPECT_EQ(OpenLogFilePath(shell), 0);
  EXPECT_EQ(shell.opened, std::wstring(expected) + L"\\Log");
  shell.result = 3;  // path not found
  EXPECT_EQ(OpenLogFilePath(shell), 3);
}

TEST(HtmlLog, CharactersOutsideTheCodePageBecomeItsReplacementCharacter) {
  testing::clearProgramLog();
  // é is expected as byte 0xE9 of the code page, while ā and 中 have no code-page character and
  // must each come out as '?'.
  WriteHtmlLog(L"caf\u00e9 \u0101 \u4e2d");
  const std::string text = testing::programLogText();
  // U+0101 has a best-fit look-alike ("a") that must not be used.
  EXPECT_NE(text.find("[DEBUG]: caf\xe9 ? ?\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace velmora
