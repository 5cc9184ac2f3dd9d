/*
 * Matches a running executable's name against a wanted substring after lower-casing the executable
 * name with towlower, one character at a time.
 */
#include "power/process_name.h"

#include <cwctype>
#include <string>

namespace velmora {

bool processNameMatches(std::wstring_view executableName, std::wstring_view wanted) {
  if (wanted.empty()) return false;
  std::wstring lowered(executableName);
  for (auto& c : lowered) c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
  return lowered.find(wanted) != std::wstring::npos;
}

}  // namespace velmora
