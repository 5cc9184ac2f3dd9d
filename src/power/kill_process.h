// Ending a leftover instance of a tool before a worker starts it again.
#pragma once

#include <string>

namespace velmora {

// Ends the first running process whose lower-cased executable name contains
// `name` (give it in lower case: "dism.exe"). Only that first match is
// handled; one that cannot be opened is left alone. Returns 1 when the match
// could not be ended (and logs it), else 0.
int KillProcessByName(const std::wstring& name);

}  // namespace velmora
