// Folder and file-tree operations the workers share: making the folders a
// file is about to be written into, copying one file or a whole tree, listing
// a tree and emptying a folder. They take plain Win32 paths and \\?\ paths,
// walk with wide names (so no name is lost to the ANSI code page), never log,
// and report at most true or false.
#pragma once

#include <string>
#include <vector>

#include "common/clock.h"

namespace velmora {

// One file found by ListFilesRecursive.
struct FileEntry {
  std::wstring directory;  // the folder that holds it, as built during the walk
  std::wstring name;
  bool operator==(const FileEntry& other) const { return directory == other.directory && name == other.name; }
};

// Makes sure the part of `path` up to and including its last '\' exists as a
// folder, creating each missing level. A path ending in '\' makes that folder
// itself. False when the path has no '\' (or only a first one), or when the
// folder cannot be made (something that is not a folder stands in its way).
bool EnsureParentDirectory(const std::wstring& path);

// Copies one file over `destination`, making both files writable for the
// copy and giving back their attributes afterwards: an overwritten read-only
// destination stays read-only. Up to three attempts, one second apart on
// `clock`. The result of the last attempt.
bool CopyFileWithRetry(const std::wstring& source, const std::wstring& destination, Clock& clock);

// Appends one entry per file in `directory` (hidden and system files too); with
// `recursive`, descends into its folders and lists their files instead of
// them. Folders that are links to elsewhere (junctions, symbolic links) are
// not entered; other reparse-point folders, such as cloud-sync placeholders,
// are. An empty or missing directory adds nothing.
void ListFilesRecursive(const std::wstring& directory, std::vector<FileEntry>& files, bool recursive);

// Copies every file below `source` to the path made by replacing each
// occurrence of the `source` text in its path with `destination`, creating
// folders as needed. Stops at the first folder it cannot create; empty
// folders are not recreated. Nothing happens when either text is empty.
void CopyDirectoryTree(const std::wstring& source, const std::wstring& destination, Clock& clock);

// Deletes every file and folder below `directory`; the directory itself
// stays. Read-only files, and the folders holding them, are left in place.
// Links to folders are removed without touching what they point to. An empty
// path or a volume root in any form (see namesWholeDrive) is refused.
void EmptyDirectoryTree(const std::wstring& directory);

}  // namespace velmora
