// Where the PE packages are downloaded from, and which certificate authority
// the download trusts. Defaults live here; an administrator overrides them in
// the settings file, section DOWNLOAD:
//   PE64_URL / PE86_URL  the 64-bit and 32-bit package addresses (a mirror)
//   CA_FILE              a PEM file of trusted certificate authorities, used
//                        instead of the system's store (TLS-inspecting proxies)
#pragma once

#include <string>

#include "common/profile_file.h"

namespace velmora {

inline constexpr wchar_t kDefaultPe64Url[] = L"https://downloads.velmora.example/pe/winpex64.zip";
inline constexpr wchar_t kDefaultPe86Url[] = L"https://downloads.velmora.example/pe/winpex86.zip";

// The package address for a 64-bit or 32-bit system.
std::wstring peDownloadUrl(ProfileFile& settings, bool is64Bit);

// The configured CA file; empty when the system's trust store is used.
std::wstring downloadCaFile(ProfileFile& settings);

}  // namespace velmora
