/*
 * Cuts a path at its last backslash: C:\a\b.exe gives C:\a, and b.exe gives empty.
 */
#include "common/paths.h"

namespace velmora {

std::wstring folderOfPath(std::wstring_view path) {
  const auto slash = path.rfind(L'\\');
  return slash == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(0, slash));
}

}  // namespace velmora
