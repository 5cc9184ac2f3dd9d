// The seam between the program log and the system: the open log file, the
// few file operations rotation needs, the local time and the thread id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "log/log_line.h"

namespace velmora {

class LogFile {
 public:
  virtual ~LogFile() = default;
  // Appends the bytes and flushes them to disk; false when the write failed.
  virtual bool append(const char* data, std::size_t length) = 0;
  // The file's size in bytes; 0 when it cannot be read.
  virtual std::uint64_t size() = 0;
};

class LogFileSystem {
 public:
  virtual ~LogFileSystem() = default;
  // Opens the file for appending (an existing file, else a new one), shared for
  // reading, writing and deletion; null when neither works.
  virtual std::unique_ptr<LogFile> openForAppend(const std::wstring& path) = 0;
  // True when the file exists and can be opened for reading.
  virtual bool canOpenForReading(const std::wstring& path) = 0;
  virtual bool deleteFile(const std::wstring& path) = 0;
  virtual bool moveFile(const std::wstring& from, const std::wstring& to) = 0;
};

class LogEnvironment {
 public:
  virtual ~LogEnvironment() = default;
  virtual LocalTime localTime() = 0;
  virtual unsigned long currentThreadId() = 0;
};

}  // namespace velmora
