#include <windows.h>

#include "common/folder_link.h"
#include "common/handle_win32.h"
#include "files/file_tree.h"
#include "files/file_tree_paths.h"

namespace velmora {

namespace {

using namespace std::chrono_literals;

constexpr int kCopyAttempts = 3;

bool isDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A folder level is there when it is a folder, or when it could be created.
bool makeDirectoryLevel(const std::wstring& level) {
  if (isDirectory(level)) return true;
  if (CreateDirectoryW(level.c_str(), nullptr)) return true;
  // Why: "already exists" also comes back when a file of that name stands
  // there; only a folder will do.
  return GetLastError() == ERROR_ALREADY_EXISTS && isDirectory(level);
}

// Makes a file plainly writable for a copy and gives back its attributes
// afterwards, if it had to change them.
class WritableForCopy {
 public:
  explicit WritableForCopy(const std::wstring& path) : m_path(path), m_attributes(GetFileAttributesW(path.c_str())) {
    if (m_attributes != INVALID_FILE_ATTRIBUTES && m_attributes != FILE_ATTRIBUTE_NORMAL) {
      m_changed = SetFileAttributesW(m_path.c_str(), FILE_ATTRIBUTE_NORMAL) != FALSE;
    }
  }
  ~WritableForCopy() {
    if (m_changed) SetFileAttributesW(m_path.c_str(), m_attributes);
  }
  WritableForCopy(const WritableForCopy&) = delete;
  WritableForCopy& operator=(const WritableForCopy&) = delete;

 private:
  const std::wstring& m_path;
  const DWORD m_attributes;
  bool m_changed = false;
};

bool isDotEntry(const wchar_t* name) { return std::wstring_view(name) == L"." || std::wstring_view(name) == L".."; }

void listInto(const std::wstring& directory, std::vector<FileEntry>& files, bool recursive) {
  WIN32_FIND_DATAW entry;
  const UniqueFindHandle find(FindFirstFileW((directory + L"\\*.*").c_str(), &entry));
  if (!find) return;
  do {
    if (isDotEntry(entry.cFileName)) continue;
    if (recursive && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      // Why: a junction or folder link can lead back up the tree, or to a
      // place that was never part of it. Other reparse points (cloud-sync
      // placeholders) are folders of the tree and are walked.
      if (!isFolderLink(entry.dwFileAttributes, entry.dwReserved0)) {
        listInto(directory + L"\\" + entry.cFileName, files, true);
      }
      continue;
    }
    files.push_back({directory, entry.cFileName});
  } while (FindNextFileW(find.get(), &entry));
}

void emptyInto(const std::wstring& directory) {
  const std::wstring base = (!directory.empty() && directory.back() == L'\\') ? directory : directory + L"\\";
  WIN32_FIND_DATAW entry;
  const UniqueFindHandle find(FindFirstFileW((base + L"*.*").c_str(), &entry));
  if (!find) return;
  do {
    if (isDotEntry(entry.cFileName)) continue;
    const std::wstring path = base + entry.cFileName;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // A link to a folder is removed as a link: what it points to is not ours.
      if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) emptyInto(path);
      RemoveDirectoryW(path.c_str());
    } else {
      DeleteFileW(path.c_str());
    }
  } while (FindNextFileW(find.get(), &entry));
}

}  // namespace

bool EnsureParentDirectory(const std::wstring& path) {
  const std::optional<std::wstring> parent = parentDirectoryText(path);
  if (!parent) return false;
  if (isDirectory(*parent)) return true;
  bool lastDone = false;
  // Levels before the last may fail (an empty one, "\\?" of a device path);
  // only the last one decides.
  for (const std::wstring& level : directoryLevels(*parent)) lastDone = makeDirectoryLevel(level);
  return lastDone;
}

bool CopyFileWithRetry(const std::wstring& source, const std::wstring& destination, Clock& clock) {
  bool copied = false;
  for (int attempt = 1; attempt <= kCopyAttempts; ++attempt) {
    if (attempt > 1) clock.sleepFor(1000ms);
    {
      const WritableForCopy writableDestination(destination);
      const WritableForCopy writableSource(source);
      copied = CopyFileW(source.c_str(), destination.c_str(), FALSE) != FALSE;
    }
    if (copied) break;
  }
  return copied;
}

void ListFilesRecursive(const std::wstring& directory, std::vector<FileEntry>& files, bool recursive) {
  if (directory.empty()) return;
  listInto(directory, files, recursive);
}

void CopyDirectoryTree(const std::wstring& source, const std::wstring& destination, Clock& clock) {
  if (source.empty() || destination.empty()) return;
  std::vector<FileEntry> files;
  ListFilesRecursive(source, files, true);
  for (const FileEntry& file : files) {
    const std::wstring from = file.directory + L"\\" + file.name;
    const std::wstring to = replaceAll(from, source, destination);
    if (!EnsureParentDirectory(to)) return;
    CopyFileWithRetry(from, to, clock);
  }
}

void EmptyDirectoryTree(const std::wstring& directory) {
  if (namesWholeDrive(directory)) return;
  emptyInto(directory);
}

}  // namespace velmora
