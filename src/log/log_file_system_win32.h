// The program log's file operations and environment on Win32.
#pragma once

#include "log/log_file_system.h"

namespace velmora {

// Each method is a single Win32 call: CreateFileW, DeleteFileW or MoveFileW, and MoveFileW never
// replaces an existing target.
class Win32LogFileSystem final : public LogFileSystem {
 public:
  std::unique_ptr<LogFile> openForAppend(const std::wstring& path) override;
  bool canOpenForReading(const std::wstring& path) override;
  bool deleteFile(const std::wstring& path) override;
  bool moveFile(const std::wstring& from, const std::wstring& to) override;
};

// Reads the clock and thread id afresh on every call and keeps no state.
class Win32LogEnvironment final : public LogEnvironment {
 public:
  LocalTime localTime() override;
  unsigned long currentThreadId() override;
};

}  // namespace velmora
