// Writes small zip archives for tests: stored entries with any names,
// including unsafe ones, so the unpacker's refusals can be shown.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

// (name, contents) pairs; a name ending in '/' is a folder entry.
std::string zipArchive(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace velmora::testing
