// Unpacking the downloaded PE package (a zip) into its folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmora {

enum class UnpackResult : int {
  Unpacked = 1,         // every entry unpacked
  OpenZipFailed = 2,    // the archive could not be opened (missing, corrupt)
  EntryFailed = 5,      // an entry could not be read or written, or names a place outside the folder
};

// The entry's place below the unpack folder, or empty when the name is not
// safe: absolute, with a drive letter, climbing out with "..", or not valid
// UTF-8. Both '/' and '\' separate folders.
std::optional<std::filesystem::path> safeEntryPath(const std::string& entryName);

// Unpacks every entry under `folder`, keeping the entries' folders. On
// success `imagePath` is the last file written (empty for an archive without
// files).
UnpackResult UnpackPackage(const std::filesystem::path& zipPath, const std::filesystem::path& folder,
                           std::filesystem::path& imagePath);

}  // namespace velmora
