/*
 * Builds and inspects path text for the file-tree operations without touching the disk. It
 * produces a path's parent folder text, the folder levels to create one by one, and plain text
 * replacement for mapping a source path onto a destination. It also checks whether a path names a
 * whole volume. namesWholeDrive turns '/' into '\', strips a device or UNC prefix, splits the rest
 * into non-empty parts, and decides by the first part's form and the number of parts.
 */
#include "files/file_tree_paths.h"

namespace velmora {

std::optional<std::wstring> parentDirectoryText(std::wstring_view path) {
  const std::size_t last = path.rfind(L'\\');
  // "\f.txt" has no parent text; "D:\a\f.txt" gives "D:\a\".
  if (last == std::wstring_view::npos || last == 0) return std::nullopt;
  return std::wstring(path.substr(0, last + 1));
}

std::vector<std::wstring> directoryLevels(std::wstring_view parentText) {
  std::vector<std::wstring> levels;
  for (std::size_t i = 0; i < parentText.size(); ++i) {
    // Every '\' adds the text before it, so "\\?\C:\a\" gives "", "\", "\\?", "\\?\C:",
    // "\\?\C:\a". The early entries are not folders, and callers must tolerate them failing.
    if (parentText[i] == L'\\') levels.emplace_back(parentText.substr(0, i));
  }
  return levels;
}

std::wstring replaceAll(std::wstring_view text, std::wstring_view from, std::wstring_view to) {
  if (from.empty()) return std::wstring(text);
  std::wstring out;
  std::size_t start = 0;
  // The search resumes after each replaced match, so replacing "aa" with "b" in "aaa" gives "ba".
  for (std::size_t found; (found = text.find(from, start)) != std::wstring_view::npos; start = found + from.size()) {
    out.append(text.substr(start, found - start));
    out.append(to);
  }
  out.append(text.substr(start));
  return out;
}

namespace {

bool startsWithIgnoringCase(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    wchar_t c = text[i];
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    // Only ASCII a to z are folded, and the prefix is compared as given.
    if (c != prefix[i]) return false;  // prefixes are given in upper case
  }
  return true;
}

bool allDigits(std::wstring_view text) {
  if (text.empty()) return false;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
  }
  return true;
}

// "HARDDISK<n>PARTITION<m>", any case.
bool isPartitionName(std::wstring_view name) {
  if (!startsWithIgnoringCase(name, L"HARDDISK")) return false;
  // 8 is the length of "HARDDISK"; 9 below is the length of "PARTITION". "Harddisk0Partition1"
  // passes, while "Harddisk0Partition" fails because allDigits rejects the empty rest.
  name.remove_prefix(8);
  std::size_t digits = 0;
  while (digits < name.size() && name[digits] >= L'0' && name[digits] <= L'9') ++digits;
  if (digits == 0) return false;
  name.remove_prefix(digits);
  return startsWithIgnoringCase(name, L"PARTITION") && allDigits(name.substr(9));
}

// The non-empty parts between separators.
std::vector<std::wstring_view> partsOf(std::wstring_view path) {
  std::vector<std::wstring_view> parts;
  std::size_t start = 0;
  // Using <= lets the last piece after the final separator be taken. Repeated separators give
  // empty pieces, which are skipped: "\a\\b\" yields "a" and "b".
  while (start <= path.size()) {
    std::size_t end = path.find(L'\\', start);
    if (end == std::wstring_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

bool namesWholeDrive(std::wstring_view pathText) {
  std::wstring path(pathText);
  for (auto& c : path) {
    if (c == L'/') c = L'\\';
  }
  std::wstring_view rest = path;
  // The prefixes are compared after '/' became '\', so "//?/C:/" counts as a device path.
  const bool device = rest.substr(0, 4) == L"\\\\?\\" || rest.substr(0, 4) == L"\\\\.\\";
  const bool unc = !device && rest.substr(0, 2) == L"\\\\";
  if (device || unc) rest.remove_prefix(unc ? 2 : 4);
  const std::vector<std::wstring_view> parts = partsOf(rest);
  // Nothing left, as with "", "\" or "\\?\", counts as a whole drive.
  if (parts.empty()) return true;
  if (unc) return parts.size() <= 2;  // "\\server\share"
  // A lone drive letter part such as "C:", with or without a device prefix. "C:\x" has two parts
  // and does not match.
  if (parts.size() == 1 && parts[0].size() == 2 && parts[0][1] == L':') {
    const wchar_t letter = parts[0][0];
    return (letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z');
  }
  if (!device) return false;
  const std::wstring_view first = parts[0];
  // "\\?\UNC\server\share" is three parts.
  if (startsWithIgnoringCase(first, L"UNC") && first.size() == 3) return parts.size() <= 3;
  if (startsWithIgnoringCase(first, L"VOLUME{") && first.back() == L'}') return parts.size() == 1;
  if (isPartitionName(first)) return parts.size() == 1;
  if (startsWithIgnoringCase(first, L"GLOBALROOT") && first.size() == 10) {
    // "\Device\HarddiskVolumeN" and "\Device\HarddiskN\PartitionM" are roots.
    if (parts.size() <= 3) return true;
    return parts.size() == 4 && startsWithIgnoringCase(parts[2], L"HARDDISK") && allDigits(parts[2].substr(8)) &&
           startsWithIgnoringCase(parts[3], L"PARTITION") && allDigits(parts[3].substr(9));
  }
  return false;
}

}  // namespace velmora
