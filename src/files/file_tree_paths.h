// The path texts the file-tree operations build, apart from the calls that
// act on them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// `path` up to and including its last '\'; none when there is no '\' or the
// only one is the first character.
std::optional<std::wstring> parentDirectoryText(std::wstring_view path);

// The folder levels of a text that ends with '\': at every '\', the text
// before it. "D:\a\b\" gives "D:", "D:\a", "D:\a\b".
std::vector<std::wstring> directoryLevels(std::wstring_view parentText);

// `text` with every occurrence of `from` replaced by `to`, left to right and
// without overlaps. An empty `from` changes nothing.
std::wstring replaceAll(std::wstring_view text, std::wstring_view from, std::wstring_view to);

// Whether a path names a whole volume or nothing at all, in any form and
// with '\' or '/': "", "\", "C:\", "\\?\C:\", "\\.\C:\",
// "\\?\Volume{...}\", "\\?\HarddiskNPartitionM\",
// "\\?\GLOBALROOT\Device\HarddiskVolumeN\" (or "...\HarddiskN\PartitionM"),
// a share root "\\server\share\" or "\\?\UNC\server\share\", and the
// prefixes of these.
bool namesWholeDrive(std::wstring_view path);

}  // namespace velmora
