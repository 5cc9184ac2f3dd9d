// Text conversions between the wide strings the program keeps and the narrow
// text of the thread's ANSI code page that console tools and the log use.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// Wide text to the thread's ANSI code page; characters the code page lacks
// become its replacement character. Never fails; empty in, empty out.
std::string toAnsi(std::wstring_view text);

// Narrow text in the thread's ANSI code page to wide text.
std::wstring fromAnsi(std::string_view text);

// Upper case by the system's rules (all of Unicode on Windows).
std::wstring toUpperText(std::wstring_view text);

// Plain ASCII case folding, for comparisons of names and switches.
std::wstring toLowerAscii(std::wstring_view text);
bool equalsIgnoreCaseAscii(std::wstring_view a, std::wstring_view b);

}  // namespace velmora
