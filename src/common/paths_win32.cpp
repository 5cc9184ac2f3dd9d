/*
 * Finds the program's folder from its module path.
 */
#include <windows.h>

#include "common/paths.h"

namespace velmora {

std::wstring programFolder() {
  wchar_t path[1024] = {};
  // Passing 1023 keeps the last of the 1024 characters zero.
  const DWORD length = GetModuleFileNameW(nullptr, path, 1023);
  return folderOfPath(std::wstring_view(path, length));
}

}  // namespace velmora
