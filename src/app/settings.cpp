/*
 * Reads and writes the interface language through the settings-file seam.
 */
#include "app/settings.h"

namespace velmora {

std::wstring GetLang(ProfileFile& settings) { return settings.readString(L"SETTING", L"LANG", L"en", 259); }

int SetLang(ProfileFile& settings, const std::wstring& code) {
  settings.writeString(L"SETTING", L"LANG", code);
  return 0;
}

}  // namespace velmora
