// ProfileFile on the Windows private-profile functions.
#pragma once

#include "common/profile_file.h"

namespace velmora {

// Holds only the file path, set once at construction. Each override hands that path to the
// matching private-profile call.
class Win32ProfileFile final : public ProfileFile {
 public:
  explicit Win32ProfileFile(std::wstring path) : m_path(std::move(path)) {}

  unsigned readInt(const std::wstring& section, const std::wstring& key, int fallback) override;
  std::wstring readString(const std::wstring& section, const std::wstring& key, const std::wstring& fallback,
                          std::size_t bufferChars) override;
  bool writeString(const std::wstring& section, const std::wstring& key, const std::wstring& value) override;

 private:
  // The profile file that every read and write uses; it is never changed after construction.
  std::wstring m_path;
};

}  // namespace velmora
