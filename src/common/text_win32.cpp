#include <windows.h>

#include <climits>

#include "common/text.h"

namespace velmora {

std::string toAnsi(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  // Why: best-fit mapping would turn a character the code page lacks into a
  // look-alike ("\u0101" into "a"), so a path could name a different file. The
  // replacement character cannot. UTF-8 code pages refuse the flag.
  DWORD flags = WC_NO_BEST_FIT_CHARS;
  int needed = WideCharToMultiByte(CP_THREAD_ACP, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0 && GetLastError() == ERROR_INVALID_FLAGS) {
    flags = 0;
    needed = WideCharToMultiByte(CP_THREAD_ACP, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
  }
  if (needed <= 0) return {};
  std::string out(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_THREAD_ACP, flags, text.data(), length, out.data(), needed, nullptr, nullptr);
  return out;
}

std::wstring fromAnsi(std::string_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), length, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring out(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), length, out.data(), needed);
  return out;
}

std::wstring toUpperText(std::wstring_view text) {
  std::wstring out(text);
  if (!out.empty() && out.size() <= MAXDWORD) CharUpperBuffW(out.data(), static_cast<DWORD>(out.size()));
  return out;
}

}  // namespace velmora
