/*
 * Implements the program log's file operations and environment with Win32 calls. openForAppend
 * opens or creates the file with wide sharing, moves to its end and wraps the handle in a
 * Win32LogFile. That object owns the handle and closes it when destroyed, and the logger drops it
 * before renaming the file.
 */
#include "log/log_file_system_win32.h"

#include <windows.h>

#include "common/handle_win32.h"

namespace velmora {

namespace {

class Win32LogFile final : public LogFile {
 public:
  explicit Win32LogFile(UniqueFileHandle file) : m_file(std::move(file)) {}

  bool append(const char* data, std::size_t length) override {
    DWORD written = 0;
    if (!WriteFile(m_file.get(), data, static_cast<DWORD>(length), &written, nullptr)) return false;
    // Each line is flushed before returning, so a copy taken while the log stays open holds every
    // line written so far.
    return FlushFileBuffers(m_file.get()) != FALSE;
  }

  std::uint64_t size() override {
    DWORD high = 0;
    const DWORD low = GetFileSize(m_file.get(), &high);
    // A file whose low size word is all ones also returns INVALID_FILE_SIZE, and only the last
    // error tells such a real size from a failure.
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return 0;
    return (static_cast<std::uint64_t>(high) << 32) | low;
  }

 private:
  UniqueFileHandle m_file;
};

UniqueFileHandle openShared(const std::wstring& path, DWORD disposition) {
  // Other handles may read, write, delete or rename the file while this one stays open.
  return UniqueFileHandle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

std::unique_ptr<LogFile> Win32LogFileSystem::openForAppend(const std::wstring& path) {
  UniqueFileHandle file = openShared(path, OPEN_EXISTING);
  // A missing file is created; a null result means it could be neither opened nor created.
  if (!file) file = openShared(path, CREATE_NEW);
  if (!file) return nullptr;
  // The pointer moves to the end only once, here, so this handle's writes go after the existing
  // content.
  SetFilePointer(file.get(), 0, nullptr, FILE_END);
  return std::make_unique<Win32LogFile>(std::move(file));
}

bool Win32LogFileSystem::canOpenForReading(const std::wstring& path) {
  // No delete sharing is asked for here, unlike openShared.
  UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return static_cast<bool>(file);
}

bool Win32LogFileSystem::deleteFile(const std::wstring& path) { return DeleteFileW(path.c_str()) != FALSE; }

bool Win32LogFileSystem::moveFile(const std::wstring& from, const std::wstring& to) {
  // MoveFileW fails when the target exists, so rotation deletes the last backup before it shifts
  // the others.
  return MoveFileW(from.c_str(), to.c_str()) != FALSE;
}

LocalTime Win32LogEnvironment::localTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  // Milliseconds and the day of the week are dropped.
  return LocalTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

unsigned long Win32LogEnvironment::currentThreadId() { return GetCurrentThreadId(); }

}  // namespace velmora
