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
// safe: absolute, with a drive letter, climbing out with "..", not valid
// UTF-8, or with a part Windows treats specially (a device name such as CON,
// NUL, COM1 or LPT1, also with an extension; a name ending in a dot or a
// space). Both '/' and '\' separate folders.
std::optional<std::filesystem::path> safeEntryPath(const std::string& entryName);

// Unpacks every entry under `folder`, keeping the entries' folders. On
// success `imagePath` is the first image written (a ".wim" file, any case);
// empty when the archive holds none.
UnpackResult UnpackPackage(const std::filesystem::path& zipPath, const std::filesystem::path& folder,
                           std::filesystem::path& imagePath);

}  // namespace velmora
