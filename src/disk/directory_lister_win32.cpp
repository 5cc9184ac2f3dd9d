/*
 * Lists a folder's entries through FindFirstFileW and FindNextFileW, marking each entry as a
 * directory and, for directories, as a folder link. Callers share one static lister.
 */
#include <windows.h>

#include "common/folder_link.h"
#include "common/handle_win32.h"
#include "disk/recovery_scan.h"

namespace velmora {

namespace {

class FindFileLister final : public DirectoryLister {
 public:
  std::vector<DirectoryEntry> list(const std::wstring& folder) override {
    std::vector<DirectoryEntry> entries;
    WIN32_FIND_DATAW found;
    UniqueFindHandle find(FindFirstFileW((folder + L"\\*.*").c_str(), &found));
    // A folder that cannot be opened gives the same empty list as an empty folder.
    if (!find) return entries;
    do {
      const std::wstring name = found.cFileName;
      // The self and parent entries are skipped, so only the folder's children are returned.
      if (name == L"." || name == L"..") continue;
      DirectoryEntry entry{name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
      // dwReserved0 holds the reparse tag of a reparse point.
      entry.isLink = entry.isDirectory && isFolderLink(found.dwFileAttributes, found.dwReserved0);
      entries.push_back(std::move(entry));
    } while (FindNextFileW(find.get(), &found));
    return entries;
  }
};

}  // namespace

DirectoryLister& systemDirectoryLister() {
  static FindFileLister lister;
  return lister;
}

}  // namespace velmora
