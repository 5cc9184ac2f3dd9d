#include "log/logger.h"

#include <vector>

namespace velmora {

std::wstring backupLogName(const std::wstring& logPath, int number) {
  const std::wstring suffix = L"_" + std::to_wstring(number);
  const auto dot = logPath.rfind(L'.');
  if (dot == std::wstring::npos) return logPath + suffix;
  return logPath.substr(0, dot) + suffix + logPath.substr(dot);
}

Logger::Logger(LogFileSystem& files, LogEnvironment& environment, int level)
    : m_files(files), m_environment(environment), m_level(level) {}

bool Logger::open(const std::wstring& path) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_backupCount = kBackupCount;
  m_sizeLimit = kSizeLimit;
  m_path = path;
  m_line.fill('\0');
  m_lineLength = 0;
  return openFile();
}

void Logger::write(LogTag tag, const char* format, va_list args) {
  const int minimum = tag == LogTag::Debug ? 2 : 1;
  if (m_level < minimum) return;

  std::lock_guard<std::mutex> guard(m_lock);
  const std::string header = formatLogHeader(m_environment.localTime(), m_environment.currentThreadId(), tag);
  m_lineLength = formatLogLine(m_line.data(), header, format, args);
  writeLine();
}

void Logger::writeLine() {
  if (!m_file && !openFile()) return;
  m_file->append(m_line.data(), m_lineLength);
  rotateWhenTooLarge();
}

bool Logger::openFile() {
  m_file.reset();
  if (m_path.empty()) return false;
  m_file = m_files.openForAppend(m_path);
  if (!m_file) return false;
  rotateWhenTooLarge();
  return m_file != nullptr;
}

void Logger::rotateWhenTooLarge() {
  if (m_file && m_file->size() > m_sizeLimit) rotate();
}

void Logger::rotate() {
  m_file.reset();
  if (m_backupCount == 0) {
    m_files.deleteFile(m_path);
  } else {
    // Collect backups from number 1 up to the first missing one; a gap in the
    // numbering ends the shift there and the backups above it stay put.
    std::vector<std::wstring> names;
    bool full = false;
    for (int number = 1; number <= m_backupCount; ++number) {
      names.push_back(backupLogName(m_path, number));
      if (!m_files.canOpenForReading(names.back())) break;
      full = number == m_backupCount;
    }
    if (full) m_files.deleteFile(names.back());
    if (names.size() > 1) {
      if (m_files.canOpenForReading(names.back())) m_files.deleteFile(names.back());
      for (std::size_t k = names.size() - 1; k >= 1; --k) m_files.moveFile(names[k - 1], names[k]);
    }
    m_files.moveFile(m_path, names.front());
  }
  // Reopen whatever happened above; the file is new and empty when the
  // rename worked. No size check here, so a failed rename cannot loop.
  m_file = m_files.openForAppend(m_path);
}

}  // namespace velmora
