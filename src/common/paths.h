// Path helpers shared by every room.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// The folder part of a path: everything before its last '\', empty when the
// path has none.
std::wstring folderOfPath(std::wstring_view path);

// The folder of the running program's own file (module path up to its last '\').
std::wstring programFolder();

}  // namespace velmora
