// Where the PE packages are downloaded from, and which certificate authority
// the download trusts. Defaults live here; an administrator overrides them in
// section DOWNLOAD of the config.ini beside the program (never the one of the
// current directory: the program runs elevated, and a start-in folder the
// user can write must not swap the package or the trusted CA):
//   PE64_URL / PE86_URL  the 64-bit and 32-bit package addresses (a mirror)
//   CA_FILE              a PEM file of trusted certificate authorities, used
//                        instead of the system's store (TLS-inspecting proxies)
#pragma once

#include <string>

#include "common/profile_file.h"

namespace velmora {

// Placeholders until the product has a download server of its own.
inline constexpr wchar_t kDefaultPe64Url[] = L"https://downloads.velmora.example/pe/winpex64.zip";
inline constexpr wchar_t kDefaultPe86Url[] = L"https://downloads.velmora.example/pe/winpex86.zip";

// The name of the download settings file in the program's folder.
inline constexpr wchar_t kDownloadSettingsFileName[] = L"config.ini";

// The package address for a 64-bit or 32-bit system.
std::wstring peDownloadUrl(ProfileFile& settings, bool is64Bit);

// The configured CA file; empty when the system's trust store is used.
std::wstring downloadCaFile(ProfileFile& settings);

// Writes one log line per download setting that differs from its default,
// naming `settingsPath`; nothing when all are defaults.
void logDownloadSettings(ProfileFile& settings, const std::wstring& settingsPath);

// Whether `url` cannot name a real server: its host is missing or lies under
// a name reserved for examples and tests (".example", ".invalid", ".test",
// example.com, example.net, example.org).
bool isPlaceholderDownloadUrl(const std::wstring& url);

}  // namespace velmora
