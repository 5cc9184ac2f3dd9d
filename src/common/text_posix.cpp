// Stand-in for the ANSI code page in the native build: Latin-1, with '?' for
// anything outside it, the way a Windows-1252 conversion replaces characters.
#include <cwctype>

#include "common/text.h"

namespace velmora {

std::string toAnsi(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) out.push_back(static_cast<unsigned>(c) < 0x100 ? static_cast<char>(c) : '?');
  return out;
}

std::wstring fromAnsi(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (char c : text) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return out;
}

std::wstring toUpperText(std::wstring_view text) {
  std::wstring out(text);
  for (auto& c : out) c = static_cast<wchar_t>(std::towupper(static_cast<std::wint_t>(c)));
  return out;
}

}  // namespace velmora
