#include "migration/download_sources.h"

namespace velmora {

std::wstring peDownloadUrl(ProfileFile& settings, bool is64Bit) {
  return is64Bit ? settings.readString(L"DOWNLOAD", L"PE64_URL", kDefaultPe64Url, 2048)
                 : settings.readString(L"DOWNLOAD", L"PE86_URL", kDefaultPe86Url, 2048);
}

std::wstring downloadCaFile(ProfileFile& settings) { return settings.readString(L"DOWNLOAD", L"CA_FILE", L"", 1024); }

}  // namespace velmora
