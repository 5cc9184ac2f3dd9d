/*
 * Keeps log files as strings in a map guarded by one mutex. An open handle holds the file system
 * and a path and looks the path up on each call. Deleting or moving a file under an open handle
 * therefore makes its appends fail and its size read 0.
 */
#include "memory_log_file_system.h"

namespace velmora::testing {

class MemoryLogFile final : public LogFile {
 public:
  MemoryLogFile(MemoryLogFileSystem& files, std::wstring path) : m_files(files), m_path(std::move(path)) {}

  bool append(const char* data, std::size_t length) override {
    std::lock_guard<std::mutex> guard(m_files.m_lock);
    const auto found = m_files.m_files.find(m_path);
    if (found == m_files.m_files.end()) return false;
    found->second.append(data, length);
    return true;
  }
  std::uint64_t size() override {
    std::lock_guard<std::mutex> guard(m_files.m_lock);
    const auto found = m_files.m_files.find(m_path);
    return found == m_files.m_files.end() ? 0 : found->second.size();
  }

 private:
  MemoryLogFileSystem& m_files;
  std::wstring m_path;
};

// With failOpens every open fails; otherwise an existing file keeps its contents, since emplace
// leaves it alone, and a new one starts empty.
std::unique_ptr<LogFile> MemoryLogFileSystem::openForAppend(const std::wstring& path) {
  if (failOpens) return nullptr;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_files.emplace(path, std::string());
  }
  return std::make_unique<MemoryLogFile>(*this, path);
}

bool MemoryLogFileSystem::canOpenForReading(const std::wstring& path) { return exists(path); }

bool MemoryLogFileSystem::deleteFile(const std::wstring& path) {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_files.erase(path) == 1;
}

bool MemoryLogFileSystem::moveFile(const std::wstring& from, const std::wstring& to) {
  std::lock_guard<std::mutex> guard(m_lock);
  const auto source = m_files.find(from);
  // Both checks come before any change, so a failed move leaves both entries as they were.
  if (source == m_files.end() || m_files.count(to)) return false;
  m_files[to] = std::move(source->second);
  m_files.erase(from);
  return true;
}

bool MemoryLogFileSystem::exists(const std::wstring& path) const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_files.count(path) == 1;
}

std::string MemoryLogFileSystem::contents(const std::wstring& path) const {
  std::lock_guard<std::mutex> guard(m_lock);
  const auto found = m_files.find(path);
  return found == m_files.end() ? std::string() : found->second;
}

void MemoryLogFileSystem::setContents(const std::wstring& path, std::string bytes) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_files[path] = std::move(bytes);
}

}  // namespace velmora::testing
