#include "files/file_tree_paths.h"

namespace velmora {

std::optional<std::wstring> parentDirectoryText(std::wstring_view path) {
  const std::size_t last = path.rfind(L'\\');
  if (last == std::wstring_view::npos || last == 0) return std::nullopt;
  return std::wstring(path.substr(0, last + 1));
}

std::vector<std::wstring> directoryLevels(std::wstring_view parentText) {
  std::vector<std::wstring> levels;
  for (std::size_t i = 0; i < parentText.size(); ++i) {
    if (parentText[i] == L'\\') levels.emplace_back(parentText.substr(0, i));
  }
  return levels;
}

std::wstring replaceAll(std::wstring_view text, std::wstring_view from, std::wstring_view to) {
  if (from.empty()) return std::wstring(text);
  std::wstring out;
  std::size_t start = 0;
  for (std::size_t found; (found = text.find(from, start)) != std::wstring_view::npos; start = found + from.size()) {
    out.append(text.substr(start, found - start));
    out.append(to);
  }
  out.append(text.substr(start));
  return out;
}

bool namesWholeDrive(std::wstring_view path) {
  constexpr std::wstring_view kDevicePrefix = L"\\\\?\\";
  if (path.substr(0, kDevicePrefix.size()) == kDevicePrefix) path.remove_prefix(kDevicePrefix.size());
  while (!path.empty() && path.back() == L'\\') path.remove_suffix(1);
  if (path.empty()) return true;
  const bool letter = (path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z');
  return path.size() == 2 && letter && path[1] == L':';
}

}  // namespace velmora
