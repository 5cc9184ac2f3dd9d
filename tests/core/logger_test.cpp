/*
 * Checks Logger, which writes timestamped lines through a file-system interface at a level fixed
 * when it is built. Level 2 writes Debug and Less lines, level 1 only Less, and level 0 none,
 * though the file is still created. Lines are dropped until a file has been opened, and a write
 * after a failed open keeps its line once the file can be opened. Past kSizeLimit the whole file
 * moves to backup 1, with older backups shifting up to the first gap, and writers on two threads
 * never mix within a line.
 */
#include "log/logger.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

#include "memory_log_file_system.h"

namespace velmora {
namespace {

using testing::FixedLogEnvironment;
using testing::MemoryLogFileSystem;

const std::wstring kLog = L"C:\\app\\log\\ZerEdOvarud.log";
// The fixed environment's date, time and thread id give every line this header.
const std::string kDebugHeader = "[2022-08-20] [14-07-03] [T:5432 ] [DEBUG]: ";
const std::string kLessHeader = "[2022-08-20] [14-07-03] [T:5432 ] [LESS ]: ";

// Forwards the arguments as a va_list, the form that Logger::write takes.
void log(Logger& logger, LogTag tag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  logger.write(tag, format, args);
  va_end(args);
}

class LoggerTest : public ::testing::Test {
 protected:
  MemoryLogFileSystem files;
  FixedLogEnvironment environment;
};

TEST_F(LoggerTest, LevelDecidesWhichLinesAreWritten) {
  struct Case {
    int level;
    std::string expected;
  };
  const Case cases[] = {
      {2, kDebugHeader + "progress\n" + kLessHeader + "error 5\n"},
      {1, kLessHeader + "error 5\n"},
      {0, ""},
  };
  for (const auto& c : cases) {
    MemoryLogFileSystem caseFiles;
    Logger logger(caseFiles, environment, c.level);
    ASSERT_TRUE(logger.open(kLog));
    log(logger, LogTag::Debug, "progress");
    log(logger, LogTag::Less, "error %d", 5);
    // At level 0 nothing is written, yet the file exists once it is opened.
    EXPECT_TRUE(caseFiles.exists(kLog)) << "level " << c.level;
    EXPECT_EQ(caseFiles.contents(kLog), c.expected) << "level " << c.level;
  }
}

TEST_F(LoggerTest, AppendsToAnExistingLog) {
  files.setContents(kLog, "earlier\n");
  Logger logger(files, environment, 2);
  ASSERT_TRUE(logger.open(kLog));
  log(logger, LogTag::Debug, "later");
  EXPECT_EQ(files.contents(kLog), "earlier\n" + kDebugHeader + "later\n");
}

TEST_F(LoggerTest, DropsLinesUntilTheFileCanBeOpened) {
  // A logger that was never opened drops its line and makes no file.
  Logger unopened(files, environment, 2);
  log(unopened, LogTag::Debug, "before open");
  EXPECT_FALSE(files.exists(kLog));

  files.failOpens = true;
  Logger logger(files, environment, 2);
  // After a failed open, later writes still try the file, and they keep their line once it opens.
  EXPECT_FALSE(logger.open(kLog));
  log(logger, LogTag::Debug, "lost");
  files.failOpens = false;
  log(logger, LogTag::Debug, "kept");
  EXPECT_EQ(files.contents(kLog), kDebugHeader + "kept\n");
}

TEST_F(LoggerTest, RotatesOnlyPastTheSizeLimit) {
  const std::string line = kDebugHeader + "x\n";
  // Filled so that one "x" line brings the file exactly to kSizeLimit.
  files.setContents(kLog, std::string(Logger::kSizeLimit - line.size(), '.'));
  Logger logger(files, environment, 2);
  ASSERT_TRUE(logger.open(kLog));

  log(logger, LogTag::Debug, "x");  // now exactly at the limit
  EXPECT_EQ(files.contents(kLog).size(), Logger::kSizeLimit);
  EXPECT_FALSE(files.exists(backupLogName(kLog, 1)));

  log(logger, LogTag::Debug, "x");  // one byte over: rotated
  // The write that passes the limit lands before the rotation, so backup 1 holds the limit plus
  // that line and the live log starts empty.
  EXPECT_EQ(files.contents(backupLogName(kLog, 1)).size(), Logger::kSizeLimit + line.size());
  EXPECT_EQ(files.contents(kLog), "");
  log(logger, LogTag::Debug, "x");
  EXPECT_EQ(files.contents(kLog), line);
}

TEST_F(LoggerTest, RotationShiftsBackupsUpToTheFirstGap) {
  struct Case {
    const char* name;
    std::vector<int> present;                 // backups there before rotation
    std::vector<std::pair<int, std::string>> after;  // backup number -> contents ("" = absent)
  };
  // Only backups up to the first missing number move up. With 1 and 3 present, 1 becomes 2 and 3
  // stays; with all five present, 5 becomes 6, so there is no cap at five.
  const Case cases[] = {
      {"no backups", {}, {{1, "log"}, {2, ""}}},
      {"all five", {1, 2, 3, 4, 5}, {{1, "log"}, {2, "b1"}, {3, "b2"}, {4, "b3"}, {5, "b4"}, {6, ""}}},
      {"gap after one", {1, 3}, {{1, "log"}, {2, "b1"}, {3, "b3"}, {4, ""}}},
      {"four of five", {1, 2, 3, 4}, {{1, "log"}, {2, "b1"}, {3, "b2"}, {4, "b3"}, {5, "b4"}}},
  };
  for (const auto& c : cases) {
    MemoryLogFileSystem caseFiles;
    for (int number : c.present) caseFiles.setContents(backupLogName(kLog, number), "b" + std::to_string(number));
    // "log" followed by kSizeLimit dots is over the limit before anything is written.
    caseFiles.setContents(kLog, "log" + std::string(Logger::kSizeLimit, '.'));
    Logger logger(caseFiles, environment, 2);
    ASSERT_TRUE(logger.open(kLog)) << c.name;  // over the limit at open: rotated at once
    EXPECT_EQ(caseFiles.contents(kLog), "") << c.name;
    for (const auto& [number, contents] : c.after) {
      const std::wstring name = backupLogName(kLog, number);
      EXPECT_EQ(caseFiles.exists(name), !contents.empty()) << c.name << " backup " << number;
      // Only a prefix is compared, because the rotated log also carries its dots.
      EXPECT_EQ(caseFiles.contents(name).substr(0, contents.size()), contents) << c.name << " backup " << number;
    }
  }
}

TEST_F(LoggerTest, BackupNamesGoBeforeTheLastDot) {
  EXPECT_EQ(backupLogName(kLog, 1), L"C:\\app\\log\\ZerEdOvarud_1.log");
  // The last dot may sit in a folder name; with no dot at all, the number is appended.
  EXPECT_EQ(backupLogName(L"C:\\a.b\\log", 5), L"C:\\a_5.b\\log");
  EXPECT_EQ(backupLogName(L"log", 2), L"log_2");
}

// Two threads each write 500 lines of 200 copies of their own letter. Every line read back must be
// the header followed by a single letter, with 500 lines of each letter.
TEST_F(LoggerTest, ConcurrentWritersNeverInterleaveALine) {
  Logger logger(files, environment, 2);
  ASSERT_TRUE(logger.open(kLog));
  constexpr int kLines = 500;
  auto writer = [&](char mark) {
    const std::string text(200, mark);
    for (int i = 0; i < kLines; ++i) log(logger, LogTag::Debug, "%s", text.c_str());
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();

  std::istringstream lines(files.contents(kLog));
  std::string line;
  int counts[2] = {0, 0};
  while (std::getline(lines, line)) {
    ASSERT_EQ(line.substr(0, kDebugHeader.size()), kDebugHeader);
    const std::string message = line.substr(kDebugHeader.size());
    ASSERT_TRUE(message == std::string(200, 'a') || message == std::string(200, 'b')) << message;
    // The first letter, 'a' or 'b', picks counter 0 or 1.
    ++counts[message[0] - 'a'];
  }
  EXPECT_EQ(counts[0], kLines);
  EXPECT_EQ(counts[1], kLines);
}

}  // namespace
}  // namespace velmora
