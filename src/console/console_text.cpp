/*
 * Text helpers for the console reader: a six-character white-space test, trimming of narrow and
 * wide views, recognition of a command-interpreter prompt at the end of text, and copying of read
 * bytes without their zeros.
 */
#include "console/console_text.h"

namespace velmora {

bool isConsoleSpace(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}

namespace {
template <typename Char>
std::basic_string_view<Char> trimmed(std::basic_string_view<Char> text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isConsoleSpace(static_cast<wchar_t>(text[begin]))) ++begin;
  while (end > begin && isConsoleSpace(static_cast<wchar_t>(text[end - 1]))) --end;
  // All-space or empty input yields an empty view into the same buffer.
  return text.substr(begin, end - begin);
}
}  // namespace

std::string_view trimConsoleSpace(std::string_view text) { return trimmed(text); }
std::wstring_view trimConsoleSpace(std::wstring_view text) { return trimmed(text); }

bool endsWithCmdPrompt(std::wstring_view text) {
  text = trimConsoleSpace(text);
  if (text.empty() || text.back() != L'>') return false;
  const std::wstring_view body = text.substr(0, text.size() - 1);
  // ':' stands in a path only after its drive letter.
  const std::size_t colon = body.rfind(L':');
  // The colon needs a drive letter before it and a backslash after it: in "C:\x>" they sit at 0
  // and 2.
  if (colon == std::wstring_view::npos || colon == 0 || colon + 1 >= body.size() || body[colon + 1] != L'\\') {
    return false;
  }
  const wchar_t drive = body[colon - 1];
  if (!((drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z'))) return false;
  // From the colon on, a line break or a character forbidden in paths rejects the prompt.
  return body.find_first_of(L"\r\n<>|\"*?", colon) == std::wstring_view::npos;
}

void appendReadBytes(std::string& burst, const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] != '\0') burst.push_back(bytes[i]);
  }
}

}  // namespace velmora
