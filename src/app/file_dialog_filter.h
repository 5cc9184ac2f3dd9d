// The page writes file-dialog filters as "Files (*.wim)|*.wim|All Files (*.*)|*.*";
// the dialog wants the same pairs separated by zero characters.
#pragma once

#include <string>

namespace velmora {

// The filter with every '|' turned into a zero character and two zeros at
// the end; a text with an odd number of parts gets the "*.*" pattern added.
std::wstring dialogFilter(const std::wstring& pageFilter);

}  // namespace velmora
