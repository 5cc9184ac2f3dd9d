/*
 * Opens the archive with minizip's default file functions and reports errno as the last error.
 */
#include <minizip/unzip.h>

#include <cerrno>

#include "migration/zip_archive.h"

namespace velmora {

void* openZipArchive(const std::filesystem::path& path) { return unzOpen64(path.c_str()); }

int lastSystemError() { return errno; }

}  // namespace velmora
