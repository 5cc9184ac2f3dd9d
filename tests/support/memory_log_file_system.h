// An in-memory file system and a fixed clock for the program log's tests.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "log/log_file_system.h"

namespace velmora::testing {

class MemoryLogFileSystem final : public LogFileSystem {
 public:
  std::unique_ptr<LogFile> openForAppend(const std::wstring& path) override;
  bool canOpenForReading(const std::wstring& path) override;
  bool deleteFile(const std::wstring& path) override;
  // Like MoveFileW: fails when the target exists or the source does not.
  bool moveFile(const std::wstring& from, const std::wstring& to) override;

  bool exists(const std::wstring& path) const;
  std::string contents(const std::wstring& path) const;
  void setContents(const std::wstring& path, std::string bytes);

  bool failOpens = false;

 private:
  friend class MemoryLogFile;
  mutable std::mutex m_lock;
  std::map<std::wstring, std::string> m_files;
};

class FixedLogEnvironment final : public LogEnvironment {
 public:
  LocalTime localTime() override { return time; }
  unsigned long currentThreadId() override { return threadId; }

  LocalTime time{2022, 8, 20, 14, 7, 3};
  unsigned long threadId = 5432;
};

}  // namespace velmora::testing
