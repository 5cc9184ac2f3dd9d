// An in-memory settings file for tests, with the profile functions' buffer cut.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "common/profile_file.h"

namespace velmora::testing {

// Keeps values in a map keyed by section and key; nothing touches a disk and every write succeeds.
class MemoryProfileFile final : public ProfileFile {
 public:
  using Key = std::pair<std::wstring, std::wstring>;

  unsigned readInt(const std::wstring& section, const std::wstring& key, int fallback) override {
    const auto found = m_values.find({section, key});
    // The fallback is converted to unsigned, so -1 comes back as the type's largest value.
    if (found == m_values.end()) return static_cast<unsigned>(fallback);
    return static_cast<unsigned>(std::stol(found->second));
  }
  std::wstring readString(const std::wstring& section, const std::wstring& key, const std::wstring& fallback,
                          std::size_t bufferChars) override {
    const auto found = m_values.find({section, key});
    const std::wstring& value = found == m_values.end() ? fallback : found->second;
    // The cut mirrors a buffer of bufferChars with room for the terminator: 5 gives at most 4
    // characters, and 0 gives an empty string.
    return value.substr(0, bufferChars == 0 ? 0 : bufferChars - 1);
  }
  bool writeString(const std::wstring& section, const std::wstring& key, const std::wstring& value) override {
    m_values[{section, key}] = value;
    // Counts every call, even one that stores the same value again.
    ++writes;
    return true;
  }

  std::map<Key, std::wstring>& values() { return m_values; }
  int writes = 0;

 private:
  std::map<Key, std::wstring> m_values;
};

}  // namespace velmora::testing
