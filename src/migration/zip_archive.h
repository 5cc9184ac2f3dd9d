// Opening a zip archive by path, with wide names on Windows.
#pragma once

#include <filesystem>

namespace velmora {

// A minizip handle (unzFile) for the archive, or null when it cannot be opened.
void* openZipArchive(const std::filesystem::path& path);

// The system's last error code, for log lines.
int lastSystemError();

}  // namespace velmora
