// The program log on real files: sharing, rotation with renames and deletes,
// the size boundary, concurrent writers, and the level from a real config.ini.
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "common/profile_file_win32.h"
#include "log/log_file_system_win32.h"
#include "log/log_level.h"
#include "log/logger.h"
#include "temp_folder_win32.h"

namespace velmora {
namespace {

using testing::fileExists;
using testing::readFileBytes;
using testing::TempFolder;
using testing::writeFileBytes;

// Lets tests give printf-style arguments to Logger::write, which takes a va_list.
void log(Logger& logger, LogTag tag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  logger.write(tag, format, args);
  va_end(args);
}

// Each test gets its own temporary folder, with the real Win32 file system and environment behind
// every Logger it builds.
class LoggerOnFiles : public ::testing::Test {
 protected:
  std::wstring logPath() const { return folder / L"ZerEdOvarud.log"; }
  // The numbered backup name comes from backupLogName, so the tests follow its naming instead of
  // spelling names out.
  std::wstring backup(int number) const { return backupLogName(logPath(), number); }

  TempFolder folder;
  Win32LogFileSystem files;
  Win32LogEnvironment environment;
};

TEST_F(LoggerOnFiles, CreatesTheLogAndKeepsItReadableAndCopyableWhileOpen) {
  // The third argument is the level; 2 lets both DEBUG and LESS lines through, as
  // LevelComesFromConfigIni shows.
  Logger logger(files, environment, 2);
  ASSERT_TRUE(logger.open(logPath()));
  log(logger, LogTag::Debug, "first %d", 1);

  const std::string text = readFileBytes(logPath());
  // The real clock and thread id in the fixed header layout.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\[\d{4}-\d\d-\d\d\] \[\d\d-\d\d-\d\d\] \[T:\d+ *\] \[DEBUG\]: first 1\n)")))
      << text;
  // Flushed per line and shared: a copy taken now holds the line.
  ASSERT_TRUE(CopyFileW(logPath().c_str(), (folder / L"copy.log").c_str(), FALSE));
  EXPECT_EQ(readFileBytes(folder / L"copy.log"), text);
}

TEST_F(LoggerOnFiles, ExactlyAtTheLimitStaysAndOneMoreLineRotates) {
  // A log of exactly kSizeLimit bytes must not rotate when opened, so the limit itself is still
  // allowed.
  writeFileBytes(logPath(), std::string(Logger::kSizeLimit, '.'));
  Logger logger(files, environment, 2);
  ASSERT_TRUE(logger.open(logPath()));
  EXPECT_FALSE(fileExists(backup(1)));

  // The line is written into the full log first and rotation follows: backup 1 holds the line and
  // is over the limit, and the live log starts empty.
  log(logger, LogTag::Debug, "over");
  const std::string rotated = readFileBytes(backup(1));
  EXPECT_GT(rotated.size(), Logger::kSizeLimit);
  EXPECT_NE(rotated.find("over\n"), std::string::npos);
  EXPECT_EQ(readFileBytes(logPath()), "");

  log(logger, LogTag::Debug, "fresh");
  EXPECT_NE(readFileBytes(logPath()).find("fresh\n"), std::string::npos);
}

TEST_F(LoggerOnFiles, RotationShiftsRealBackupsUpToTheFirstGap) {
  // present lists the backup numbers made before opening; after gives, per number, the expected
  // start of that backup, "" meaning it must not exist.
  struct Case {
    const char* name;
    std::vector<int> present;
    std::vector<std::pair<int, std::string>> after;  // "" = absent
  };
  // In "gap", backups 1 and 3 exist: opening moves 1 to 2 and the log to 1, stops at the free
  // number 2, so 3 keeps "b3" and 4 is never made.
  const Case cases[] = {
      {"no backups", {}, {{1, "log"}, {2, ""}}},
      {"all five", {1, 2, 3, 4, 5}, {{1, "log"}, {2, "b1"}, {3, "b2"}, {4, "b3"}, {5, "b4"}, {6, ""}}},
      {"gap", {1, 3}, {{1, "log"}, {2, "b1"}, {3, "b3"}, {4, ""}}},
  };
  for (const auto& c : cases) {
    TempFolder caseFolder;
    const std::wstring path = caseFolder / L"ZerEdOvarud.log";
    for (int number : c.present) writeFileBytes(backupLogName(path, number), "b" + std::to_string(number));
    // The leading "log" marks the old log's text in backup 1; with the padding the file is
    // kSizeLimit + 3 bytes, so opening rotates.
    writeFileBytes(path, "log" + std::string(Logger::kSizeLimit, '.'));

    Logger logger(files, environment, 2);
    ASSERT_TRUE(logger.open(path)) << c.name;
    EXPECT_EQ(readFileBytes(path), "") << c.name;
    for (const auto& [number, contents] : c.after) {
      const std::wstring name = backupLogName(path, number);
      EXPECT_EQ(fileExists(name), !contents.empty()) << c.name << " backup " << number;
      // Only a prefix is compared because backup 1 also carries the padding; for an absent backup
      // contents is empty and both sides are "".
      EXPECT_EQ(readFileBytes(name).substr(0, contents.size()), contents) << c.name << " backup " << number;
    }
  }
}

TEST_F(LoggerOnFiles, TwoThreadsNeverInterleaveALine) {
  Logger logger(files, environment, 2);
  ASSERT_TRUE(logger.open(logPath()));
  constexpr int kLines = 300;
  auto writer = [&](char mark) {
    // Long 300-character lines give two unserialized writers many chances to mix within one line,
    // which the parse below would catch.
    const std::string text(300, mark);
    for (int i = 0; i < kLines; ++i) log(logger, LogTag::Less, "%s", text.c_str());
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();

  std::istringstream lines(readFileBytes(logPath()));
  std::string line;
  int total = 0;
  while (std::getline(lines, line)) {
    // The message starts 11 characters after the tag's position, the length of "] [LESS ]: ".
    const auto tag = line.find("] [LESS ]: ");
    ASSERT_NE(tag, std::string::npos) << line;
    const std::string message = line.substr(tag + 11);
    ASSERT_TRUE(message == std::string(300, 'a') || message == std::string(300, 'b')) << line;
    ++total;
  }
  // The count shows no line was dropped or merged with another across both threads.
  EXPECT_EQ(total, 2 * kLines);
}

TEST_F(LoggerOnFiles, LevelComesFromConfigIni) {
  struct Case {
    const char* stored;  // nullptr: no config.ini at all
    int level;
    bool debugWritten;
    bool lessWritten;
  };
  // "5" is read as 2 and a missing file as 2; 1 drops DEBUG lines and 0 drops LESS lines as well.
  const Case cases[] = {
      {"5", 2, true, true},
      {nullptr, 2, true, true},
      {"1", 1, false, true},
      {"0", 0, false, false},
  };
  for (const auto& c : cases) {
    TempFolder caseFolder;
    const std::wstring config = caseFolder / L"config.ini";
    if (c.stored) writeFileBytes(config, std::string("[LOG]\r\nLEVEL=") + c.stored + "\r\n");
    Win32ProfileFile settings(config);
    const int level = readLogLevel(settings);
    EXPECT_EQ(level, c.level);
    // The file is read back with a default of 99, so the expected 2 for "5" and for no file shows
    // readLogLevel stores the level it settled on.
    EXPECT_EQ(GetPrivateProfileIntW(L"LOG", L"LEVEL", 99, config.c_str()),
              static_cast<UINT>(c.stored && c.level < 2 ? c.level : 2));

    Logger logger(files, environment, level);
    ASSERT_TRUE(logger.open(caseFolder / L"ZerEdOvarud.log"));
    log(logger, LogTag::Debug, "progress");
    log(logger, LogTag::Less, "failure");
    const std::string text = readFileBytes(caseFolder / L"ZerEdOvarud.log");
    // The log file is created on open even at level 0, when no line gets written.
    EXPECT_TRUE(fileExists(caseFolder / L"ZerEdOvarud.log"));
    EXPECT_EQ(text.find("[DEBUG]: progress") != std::string::npos, c.debugWritten) << text;
    EXPECT_EQ(text.find("[LESS ]: failure") != std::string::npos, c.lessWritten) << text;
  }
}

}  // namespace
}  // namespace velmora
