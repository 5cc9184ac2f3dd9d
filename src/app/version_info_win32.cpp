/*
 * Reads one string from a file's version resource, using the first translation listed.
 */
#include <windows.h>

#include <cstdio>
#include <vector>

#include "app/version_info.h"
#include "common/text.h"

namespace velmora {

std::optional<std::string> readVersionString(const std::string& key, const std::string& filePath) {
  if (key.empty() || filePath.empty()) return std::nullopt;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(filePath.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<char> block(size);
  if (!GetFileVersionInfoA(filePath.c_str(), 0, size, block.data())) return std::nullopt;

  struct Translation {
    WORD language;
    WORD codePage;
  };
  Translation* translations = nullptr;
  UINT translationsLength = 0;
  // Needs room for at least one translation entry; only the first one is used.
  if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                      &translationsLength) ||
      translationsLength < sizeof(Translation)) {
    return std::nullopt;
  }

  char subBlock[128];
  // The sub-block name joins language and code page as eight hex digits, so language 0x0409 with
  // code page 0x04B0 gives \StringFileInfo\040904b0\ProductVersion; snprintf cuts off names longer
  // than 128 characters.
  std::snprintf(subBlock, sizeof subBlock, "\\StringFileInfo\\%08lx\\%s",
                (static_cast<unsigned long>(translations[0].language) << 16) | translations[0].codePage, key.c_str());
  char* value = nullptr;
  UINT valueLength = 0;
  if (VerQueryValueA(block.data(), subBlock, reinterpret_cast<void**>(&value), &valueLength) && value) {
    return std::string(value);
  }
  // The block is there but has no such key: an empty text, which differs from nullopt.
  return std::string();
}

std::string programPathAnsi() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return toAnsi(std::wstring_view(path, length));
}

}  // namespace velmora
