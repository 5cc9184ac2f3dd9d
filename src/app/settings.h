// The interface language setting: LANG in section SETTING of the settings file.
#pragma once

#include <string>

#include "common/profile_file.h"

namespace velmora {

// The language code; "en" when none is set. Read with a 259-character buffer.
std::wstring GetLang(ProfileFile& settings);
// Writes the language code; the result is 0 whether or not the write worked.
int SetLang(ProfileFile& settings, const std::wstring& code);

}  // namespace velmora
