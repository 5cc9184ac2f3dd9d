/*
 * Turns the page's '|'-separated filter into zero-separated pairs. For example, "Text|*.txt|Any"
 * has two bars, so it gains "|*.*", and it ends in two zeros.
 */
#include "app/file_dialog_filter.h"

#include <algorithm>

namespace velmora {

std::wstring dialogFilter(const std::wstring& pageFilter) {
  std::wstring filter = pageFilter;
  if (filter.empty()) filter = L"All Files (*.*)|*.*";
  if (std::count(filter.begin(), filter.end(), L'|') % 2 == 0) filter += L"|*.*";
  std::replace(filter.begin(), filter.end(), L'|', L'\0');
  filter.push_back(L'\0');
  filter.push_back(L'\0');
  return filter;
}

}  // namespace velmora
