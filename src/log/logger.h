// The program log: one line per call at two levels, written and flushed at
// once under a lock, rotated into numbered backups when the file grows past
// its size limit.
#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "log/log_file_system.h"
#include "log/log_line.h"

namespace velmora {

// Backups are named after the log with "_<n>" before the last '.' of the
// path: ZerEdOvarud.log -> ZerEdOvarud_1.log.
std::wstring backupLogName(const std::wstring& logPath, int number);

class Logger {
 public:
  static constexpr int kBackupCount = 5;
  static constexpr std::uint32_t kSizeLimit = 0x500000;

  // level 0 writes nothing, 1 only LESS lines, 2 both.
  Logger(LogFileSystem& files, LogEnvironment& environment, int level);

  // Fixes the log file for the run and opens it; false when it cannot be
  // opened (lines are then dropped until a later write manages to open it).
  bool open(const std::wstring& path);

  void write(LogTag tag, const char* format, va_list args);

  int level() const { return m_level; }

 private:
  void writeLine();
  bool openFile();
  void rotateWhenTooLarge();
  void rotate();

  LogFileSystem& m_files;
  LogEnvironment& m_environment;
  const int m_level;
  int m_backupCount = kBackupCount;
  std::uint32_t m_sizeLimit = kSizeLimit;

  std::mutex m_lock;
  std::array<char, kLogLineBuffer> m_line{};
  std::size_t m_lineLength = 0;
  std::wstring m_path;
  std::unique_ptr<LogFile> m_file;
};

}  // namespace velmora
