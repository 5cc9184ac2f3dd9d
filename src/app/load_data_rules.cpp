#include "app/load_data_rules.h"

#include "common/text.h"

namespace velmora {

namespace {

constexpr std::wstring_view kResourceScheme = L"res:";
constexpr std::wstring_view kAppScheme = L"this://app/";
constexpr std::size_t kLongestResourceName = 260;

bool startsWith(std::wstring_view text, std::wstring_view prefix) { return text.substr(0, prefix.size()) == prefix; }

LoadTarget resourceTarget(std::wstring_view rest) {
  // A second "res:" is dropped, so "res:res:x" resolves the same as "res:x".
  if (startsWith(rest, kResourceScheme)) rest.remove_prefix(kResourceScheme.size());
  if (startsWith(rest, L"//")) rest.remove_prefix(2);
  LoadTarget target;
  if (rest.empty()) return target;
  // The name is cut to 260 characters before the extension is split off, so a longer name loses
  // its extension.
  std::wstring name(rest.substr(0, kLongestResourceName));
  std::wstring extension;
  // "res:page.js" gives name "page" and typeName "js" with htmlType false; "res:page" has no dot
  // and is HTML.
  const auto dot = name.rfind(L'.');
  if (dot != std::wstring::npos) {
    extension = name.substr(dot + 1);
    name.erase(dot);
  }
  // A text such as ".html" leaves an empty name and is discarded.
  if (name.empty()) return target;
  target.kind = LoadTarget::Kind::Resource;
  target.name = std::move(name);
  target.htmlType =
      extension.empty() || equalsIgnoreCaseAscii(extension, L"HTML") || equalsIgnoreCaseAscii(extension, L"HTM");
  if (!target.htmlType) target.typeName = std::move(extension);
  return target;
}

}  // namespace

LoadTarget resolveLoadUrl(std::wstring_view url) {
  if (startsWith(url, kResourceScheme)) return resourceTarget(url.substr(kResourceScheme.size()));
  LoadTarget target;
  if (startsWith(url, kAppScheme)) {
    std::wstring_view path = url.substr(kAppScheme.size());
    if (startsWith(path, L"//")) path.remove_prefix(2);
    if (path.empty()) return target;
    target.kind = LoadTarget::Kind::ArchiveItem;
    target.name = std::wstring(path);
    return target;
  }
  target.kind = LoadTarget::Kind::LeaveToEngine;
  return target;
}

}  // namespace velmora
