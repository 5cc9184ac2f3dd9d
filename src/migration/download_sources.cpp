/*
 * Reads the PE package addresses and the CA file from section DOWNLOAD of a profile file, falling
 * back to the built-in defaults, and logs only the values that differ from them. It also judges,
 * by host name alone, whether an address can name a real server. hostOf strips the scheme, user
 * info, port and trailing dots, so isPlaceholderDownloadUrl compares bare lower-case names against
 * the reserved ones.
 */
#include "migration/download_sources.h"

#include "common/text.h"
#include "log/program_log.h"

namespace velmora {

namespace {

bool endsWith(const std::wstring& text, const std::wstring& end) {
  // The size test comes first because text.size() - end.size() would wrap around for a shorter
  // text.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The host of "scheme://user@host:port/path", lower case; empty when none.
std::wstring hostOf(const std::wstring& url) {
  const auto scheme = url.find(L"://");
  if (scheme == std::wstring::npos) return {};
  const auto start = scheme + 3;
  // When no '/', '?' or '#' follows, npos - start is huge, so substr takes the rest of the string.
  std::wstring authority = url.substr(start, url.find_first_of(L"/?#", start) - start);
  const auto at = authority.rfind(L'@');
  if (at != std::wstring::npos) authority.erase(0, at + 1);
  // A bracketed IPv6 host keeps its brackets. Without a closing ']', npos + 1 wraps to 0 and the
  // host comes out empty.
  if (!authority.empty() && authority.front() == L'[')
    return toLowerAscii(authority.substr(0, authority.find(L']') + 1));
  std::wstring host = toLowerAscii(authority.substr(0, authority.find(L':')));
  while (!host.empty() && host.back() == L'.') host.pop_back();
  return host;
}

}  // namespace

std::wstring peDownloadUrl(ProfileFile& settings, bool is64Bit) {
  return is64Bit ? settings.readString(L"DOWNLOAD", L"PE64_URL", kDefaultPe64Url, 2048)
                 : settings.readString(L"DOWNLOAD", L"PE86_URL", kDefaultPe86Url, 2048);
}

std::wstring downloadCaFile(ProfileFile& settings) { return settings.readString(L"DOWNLOAD", L"CA_FILE", L"", 1024); }

void logDownloadSettings(ProfileFile& settings, const std::wstring& settingsPath) {
  const std::string file = toAnsi(settingsPath);
  const std::wstring pe64 = peDownloadUrl(settings, true);
  const std::wstring pe86 = peDownloadUrl(settings, false);
  const std::wstring ca = downloadCaFile(settings);
  if (pe64 != kDefaultPe64Url) logDebug("download settings of %s: PE64_URL=%s", file.c_str(), toAnsi(pe64).c_str());
  if (pe86 != kDefaultPe86Url) logDebug("download settings of %s: PE86_URL=%s", file.c_str(), toAnsi(pe86).c_str());
  if (!ca.empty()) logDebug("download settings of %s: CA_FILE=%s", file.c_str(), toAnsi(ca).c_str());
}

bool isPlaceholderDownloadUrl(const std::wstring& url) {
  const std::wstring host = hostOf(url);
  if (host.empty()) return true;
  for (const wchar_t* reserved : {L"example", L"invalid", L"test"}) {
    if (host == reserved || endsWith(host, std::wstring(L".") + reserved)) return true;
  }
  for (const wchar_t* reserved : {L"example.com", L"example.net", L"example.org"}) {
    if (host == reserved || endsWith(host, std::wstring(L".") + reserved)) return true;
  }
  return false;
}

}  // namespace velmora
