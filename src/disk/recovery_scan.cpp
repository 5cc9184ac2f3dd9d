/*
 * Looks for recovery images in two passes. The first pass lists each partition's root for an entry
 * named "Recovery", in any case. The second walks each folder found, depth first, and gathers
 * every .wim file below it. All listing goes through the DirectoryLister, so tests can describe
 * the folders.
 */
#include "disk/recovery_scan.h"

#include "common/text.h"

namespace velmora {

namespace {

bool isWimFile(const std::wstring& name) {
  const auto dot = name.rfind(L'.');
  // Only a dot that is not the first character counts, so a file named ".wim" is not an image. The
  // extension is matched in any case, so "WINRE.WIM" counts.
  return dot != std::wstring::npos && dot != 0 && equalsIgnoreCaseAscii(name.substr(dot + 1), L"wim");
}

void collectWimFiles(DirectoryLister& lister, const std::wstring& folder, std::vector<RecoveryImage>& images) {
  for (const auto& entry : lister.list(folder)) {
    // Why: the scan runs on the UI thread at start-up; a link that leads
    // back up the tree would make it recurse without end.
    if (entry.isLink) continue;
    if (entry.isDirectory) {
      collectWimFiles(lister, folder + L"\\" + entry.name, images);
    } else if (isWimFile(entry.name)) {
      // The folder is stored without a trailing backslash, so that fullPath joins it to the name
      // with a single separator.
      images.push_back({folder, entry.name});
    }
  }
}

std::wstring withoutTrailingBackslash(const std::wstring& path) {
  // Partition paths end in a backslash (a "\\?\Volume{...}\" name), and the root is then joined
  // with "\\" to the entry name.
  return !path.empty() && path.back() == L'\\' ? path.substr(0, path.size() - 1) : path;
}

}  // namespace

std::vector<RecoveryImage> scanRecoveryImages(const DiskInventory& disks, DirectoryLister& lister) {
  std::vector<std::wstring> recoveryFolders;
  for (const auto& disk : disks) {
    for (const auto& partition : disk.partitions) {
      const std::wstring root = withoutTrailingBackslash(partition.path);
      for (const auto& entry : lister.list(root)) {
        if (!entry.isLink && equalsIgnoreCaseAscii(entry.name, L"Recovery"))
          recoveryFolders.push_back(root + L"\\" + entry.name);
      }
    }
  }
  std::vector<RecoveryImage> images;
  // The Recovery folders of every partition are walked only after all roots have been listed, so
  // the images come out grouped by disk and partition.
  for (const auto& folder : recoveryFolders) collectWimFiles(lister, folder, images);
  return images;
}

ScriptValue recoveryPeValue(const std::vector<RecoveryImage>& images) {
  // An empty ScriptValue is the undefined that the page sees when no image exists.
  if (images.empty()) return {};
  return ScriptValue::string(images.front().fullPath());
}

}  // namespace velmora
