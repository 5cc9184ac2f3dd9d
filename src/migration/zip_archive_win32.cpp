/*
 * Opens the archive through minizip's Win32 wide-character file functions, so paths are passed as
 * wide strings, and reports GetLastError as the last error.
 */
#include <windows.h>
// unzip.h must come before iowin32.h.
#include <minizip/unzip.h>
#include <minizip/iowin32.h>

#include "migration/zip_archive.h"

namespace velmora {

void* openZipArchive(const std::filesystem::path& path) {
  zlib_filefunc64_def files;
  fill_win32_filefunc64W(&files);
  return unzOpen2_64(path.c_str(), &files);
}

int lastSystemError() { return static_cast<int>(GetLastError()); }

}  // namespace velmora
