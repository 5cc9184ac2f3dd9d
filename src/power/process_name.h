// Which running program a leftover-tool cleanup means.
#pragma once

#include <string_view>

namespace velmora {

// Whether `wanted` occurs anywhere in the lower-cased executable name. Only
// the executable name is lowered, so an upper-case `wanted` never matches. An
// empty `wanted` matches nothing.
bool processNameMatches(std::wstring_view executableName, std::wstring_view wanted);

}  // namespace velmora
