// How the reader turns the bytes of one burst into the text it publishes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// White space as the console text sees it: space, tab, CR, LF, VT, FF.
bool isConsoleSpace(wchar_t c);

// The text without white space at either end.
std::string_view trimConsoleSpace(std::string_view text);
std::wstring_view trimConsoleSpace(std::wstring_view text);

// Whether text ends with the prompt of the command interpreter, such as
// "C:\Users\x>" (a drive letter, ":\", a path and '>'), white space at the
// end aside. Bursts are trimmed, so the prompt may follow other output with
// no line break between them: "...noC:\x>" still ends with one.
bool endsWithCmdPrompt(std::wstring_view text);

// Appends the bytes of one read to a burst. Zero bytes are dropped: they are
// never text, and a stray one must not hide what follows it.
void appendReadBytes(std::string& burst, const char* bytes, std::size_t count);

}  // namespace velmora
