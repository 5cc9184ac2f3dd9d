// The settings file ".\config.ini" (relative to the current directory) and the
// seam to the profile-file functions that read and write it.
#pragma once

#include <cstddef>
#include <string>

namespace velmora {

inline constexpr wchar_t kSettingsFile[] = L".\\config.ini";

// One INI file, read and written key by key.
class ProfileFile {
 public:
  virtual ~ProfileFile() = default;
  // The key's value as an unsigned number; `fallback` when the key is missing.
  virtual unsigned readInt(const std::wstring& section, const std::wstring& key, int fallback) = 0;
  // The key's value, at most bufferChars - 1 characters; `fallback` when missing.
  virtual std::wstring readString(const std::wstring& section, const std::wstring& key,
                                  const std::wstring& fallback, std::size_t bufferChars) = 0;
  // Writes the key, creating the file and the section as needed; false on failure.
  virtual bool writeString(const std::wstring& section, const std::wstring& key, const std::wstring& value) = 0;
};

}  // namespace velmora
