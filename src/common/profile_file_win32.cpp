/*
 * Reads and writes keys of one profile file through the Windows private-profile calls. Each method
 * passes m_path and its arguments straight to the matching system call and keeps nothing between
 * calls.
 */
#include "common/profile_file_win32.h"

#include <windows.h>

#include <vector>

namespace velmora {

unsigned Win32ProfileFile::readInt(const std::wstring& section, const std::wstring& key, int fallback) {
  return GetPrivateProfileIntW(section.c_str(), key.c_str(), fallback, m_path.c_str());
}

std::wstring Win32ProfileFile::readString(const std::wstring& section, const std::wstring& key,
                                          const std::wstring& fallback, std::size_t bufferChars) {
  // A zero-sized buffer returns an empty string at once, without reading the file and without
  // using the fallback.
  if (bufferChars == 0) return {};
  std::vector<wchar_t> buffer(bufferChars, L'\0');
  const DWORD length = GetPrivateProfileStringW(section.c_str(), key.c_str(), fallback.c_str(), buffer.data(),
                                                static_cast<DWORD>(bufferChars), m_path.c_str());
  // The returned count excludes the terminator, so the string stops before it. Text longer than
  // the buffer comes back cut to bufferChars - 1 characters.
  return std::wstring(buffer.data(), length);
}

bool Win32ProfileFile::writeString(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
  return WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), m_path.c_str()) != FALSE;
}

}  // namespace velmora
