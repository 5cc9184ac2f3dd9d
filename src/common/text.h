// Text conversions between the wide strings the program keeps and the narrow
// text of the thread's ANSI code page that console tools and the log use.
#pragma once

#include <optional>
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

// Wide text to UTF-8, the encoding of the page's messages. A lone surrogate
// becomes U+FFFD, so the result is always valid UTF-8.
std::string toUtf8(std::wstring_view text);
// UTF-8 to wide text; empty optional when the bytes are not valid UTF-8
// (overlong forms, surrogates and code points above U+10FFFF included).
std::optional<std::wstring> fromUtf8(std::string_view text);

// Plain ASCII case folding, for comparisons of names and switches.
std::wstring toLowerAscii(std::wstring_view text);
bool equalsIgnoreCaseAscii(std::wstring_view a, std::wstring_view b);

}  // namespace velmora
