// Reads a string of a program file's version resource.
#pragma once

#include <optional>
#include <string>

namespace velmora {

// The value of `key` ("FileVersion", "ProductVersion", ...) in the first
// translation of the file's version resource. Empty optional when the key or
// path is empty or the file has no readable version block; an empty text when
// the block is there but the key is not.
std::optional<std::string> readVersionString(const std::string& key, const std::string& filePath);

// The running program's path as narrow text (260 characters of room).
std::string programPathAnsi();

}  // namespace velmora
