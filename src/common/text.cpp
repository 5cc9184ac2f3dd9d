#include "common/text.h"

namespace velmora {

namespace {
wchar_t lowerAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }
}  // namespace

std::wstring toLowerAscii(std::wstring_view text) {
  std::wstring out(text);
  for (auto& c : out) c = lowerAscii(c);
  return out;
}

bool equalsIgnoreCaseAscii(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace velmora
