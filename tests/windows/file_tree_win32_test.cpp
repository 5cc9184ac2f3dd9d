// The file-tree operations on real folders under Wine, with plain paths,
// device paths (\\?\C:\...) and names outside the ANSI code page.
#include "files/file_tree.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "common/handle_win32.h"
#include "common/paths.h"
#include "manual_clock.h"
#include "temp_folder_win32.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::fileExists;
using testing::ManualClock;
using testing::readFileBytes;
using testing::TempFolder;
using testing::writeFileBytes;

// A missing path gives INVALID_FILE_ATTRIBUTES and counts as no folder.
bool isDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring devicePath(const std::wstring& path) { return L"\\\\?\\" + path; }

// Every entry's path below `root`, sorted.
std::vector<std::wstring> relativePaths(const std::vector<FileEntry>& files, const std::wstring& root) {
  // Each entry must lie below `root` and have a directory with no final '\'. For example, root
  // C:\t\src with the entry (C:\t\src\sub, a.bin) gives "sub\a.bin". Sorting makes the result
  // independent of listing order.
  std::vector<std::wstring> paths;
  for (const auto& file : files) paths.push_back((file.directory + L"\\" + file.name).substr(root.size() + 1));
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(EnsureParentDirectory, MakesEachMissingLevelButNotTheFile) {
  TempFolder folder;
  // Two missing levels, a and a\b, are both created. The file itself is not.
  EXPECT_TRUE(EnsureParentDirectory(folder / L"a\\b\\file.txt"));
  EXPECT_TRUE(isDirectory(folder / L"a"));
  EXPECT_TRUE(isDirectory(folder / L"a\\b"));
  EXPECT_FALSE(fileExists(folder / L"a\\b\\file.txt"));

  EXPECT_TRUE(EnsureParentDirectory(folder / L"scratch\\"));  // a final '\' makes the folder itself
  EXPECT_TRUE(isDirectory(folder / L"scratch"));
  EXPECT_TRUE(EnsureParentDirectory(folder / L"a\\b\\other.txt"));  // already there

  // The same works through a device path.
  EXPECT_TRUE(EnsureParentDirectory(devicePath(folder / L"dev\\ice\\f.bin")));
  EXPECT_TRUE(isDirectory(folder / L"dev\\ice"));
}

TEST(EnsureParentDirectory, RefusesPathsWithoutAFolderAndFilesInTheWay) {
  TempFolder folder;
  // Relative paths now resolve inside the temporary folder. "file.txt" has no folder part,
  // "\file.txt" names only the drive root, and "" names nothing, so all three are refused.
  testing::ScopedCurrentDirectory current(folder.path());
  EXPECT_FALSE(EnsureParentDirectory(L"file.txt"));
  EXPECT_FALSE(EnsureParentDirectory(L"\\file.txt"));
  EXPECT_FALSE(EnsureParentDirectory(L""));

  writeFileBytes(folder / L"taken", "a file, not a folder");
  // A file where a folder is needed is refused at that level and at any level below it.
  EXPECT_FALSE(EnsureParentDirectory(folder / L"taken\\file.txt"));
  EXPECT_FALSE(EnsureParentDirectory(folder / L"taken\\deeper\\file.txt"));
}

TEST(CopyFileWithRetry, OverwritesAReadOnlyDestinationAndKeepsItReadOnly) {
  TempFolder folder;
  ManualClock clock;
  writeFileBytes(folder / L"new", "new content");
  writeFileBytes(folder / L"old", "old content");
  ASSERT_TRUE(SetFileAttributesW((folder / L"old").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));

  // Read-only and hidden on the destination do not stop the overwrite. Zero sleeps shows the first
  // attempt succeeded.
  EXPECT_TRUE(CopyFileWithRetry(folder / L"new", folder / L"old", clock));
  EXPECT_EQ(readFileBytes(folder / L"old"), "new content");
  EXPECT_EQ(GetFileAttributesW((folder / L"old").c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(clock.sleeps, 0);

  // A read-only source stays read-only too.
  ASSERT_TRUE(SetFileAttributesW((folder / L"new").c_str(), FILE_ATTRIBUTE_READONLY));
  // Copying a read-only source to a new device-path destination. The source keeps its read-only
  // flag.
  EXPECT_TRUE(CopyFileWithRetry(folder / L"new", devicePath(folder / L"fresh"), clock));
  EXPECT_EQ(readFileBytes(folder / L"fresh"), "new content");
  EXPECT_TRUE(GetFileAttributesW((folder / L"new").c_str()) & FILE_ATTRIBUTE_READONLY);
  // Cleared so that the read-only files do not block the temporary folder's removal.
  SetFileAttributesW((folder / L"old").c_str(), FILE_ATTRIBUTE_NORMAL);
  SetFileAttributesW((folder / L"new").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(CopyFileWithRetry, TriesThreeTimesOneSecondApart) {
  TempFolder folder;
  writeFileBytes(folder / L"source", "data");
  // Share mode 0 lets no one else open the source while `locked` holds it, so every copy attempt
  // fails.
  UniqueFileHandle locked(CreateFileW((folder / L"source").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(locked);

  ManualClock clock;
  // Three attempts with two pauses between them. The manual clock moves 1000 ms per pause,
  // reaching 2000 ms.
  EXPECT_FALSE(CopyFileWithRetry(folder / L"source", folder / L"copy", clock));
  EXPECT_EQ(clock.sleeps, 2);
  EXPECT_EQ(clock.now(), 2000ms);

  // Released during the first pause: the second attempt copies.
  ManualClock releasing;
  // The handle is released inside the first pause, so the second attempt succeeds after a single
  // sleep.
  releasing.onSleep = [&locked] { locked.reset(); };
  EXPECT_TRUE(CopyFileWithRetry(folder / L"source", folder / L"copy", releasing));
  EXPECT_EQ(releasing.sleeps, 1);
  EXPECT_EQ(readFileBytes(folder / L"copy"), "data");

  EXPECT_FALSE(CopyFileWithRetry(folder / L"missing", folder / L"copy2", clock));
}

class FileTree : public ::testing::Test {
 protected:
  // Builds a tree with a nested file, an empty folder, a folder and file with non-ANSI names, and
  // a hidden system file.
  void SetUp() override {
    source = folder / L"src";
    for (const wchar_t* dir :
         {L"src", L"src\\sub", L"src\\sub\\deep", L"src\\empty", L"src\\\u0434\u0438\u0441\u043a"}) {
      ASSERT_TRUE(CreateDirectoryW((folder / dir).c_str(), nullptr));
    }
    writeFileBytes(source + L"\\top.txt", "top");
    writeFileBytes(source + L"\\sub\\a.bin", "a");
    writeFileBytes(source + L"\\sub\\deep\\b.bin", "b");
    writeFileBytes(source + L"\\\u0434\u0438\u0441\u043a\\\u4e2d\u6587.txt", "wide");
    writeFileBytes(source + L"\\hidden.sys", "h");
    SetFileAttributesW((source + L"\\hidden.sys").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  }
  // Sorted the way relativePaths sorts: the non-ASCII name sorts last because its code units are
  // above ASCII. The empty folder is absent because a recursive listing gives files only.
  const std::vector<std::wstring> kAllFiles = {L"hidden.sys", L"sub\\a.bin", L"sub\\deep\\b.bin", L"top.txt",
                                               L"\u0434\u0438\u0441\u043a\\\u4e2d\u6587.txt"};
  TempFolder folder;
  std::wstring source;
  ManualClock clock;
};

TEST_F(FileTree, ListsEveryFileWithWideNames) {
  std::vector<FileEntry> files;
  // `true` recurses. The hidden system file is listed like any other.
  ListFilesRecursive(source, files, true);
  EXPECT_EQ(relativePaths(files, source), kAllFiles);
  // relativePaths depends on this: a directory ending in '\' would shift each cut by one
  // character.
  for (const auto& file : files) EXPECT_NE(file.directory.back(), L'\\');

  std::vector<FileEntry> device;
  ListFilesRecursive(devicePath(source), device, true);
  EXPECT_EQ(relativePaths(device, devicePath(source)), kAllFiles);

  // Without recursion: the files and folders of the top level, never "." or "..".
  std::vector<FileEntry> top;
  ListFilesRecursive(source, top, false);
  // At the top level, folders are listed too, including the empty one.
  EXPECT_EQ(relativePaths(top, source),
            (std::vector<std::wstring>{L"empty", L"hidden.sys", L"sub", L"top.txt", L"\u0434\u0438\u0441\u043a"}));

  std::vector<FileEntry> none;
  // A missing folder and an empty path both add nothing and report no error.
  ListFilesRecursive(folder / L"missing", none, true);
  ListFilesRecursive(L"", none, true);
  EXPECT_TRUE(none.empty());
}

TEST_F(FileTree, CopiesTheTreeButNotItsEmptyFolders) {
  const std::wstring target = folder / L"out\\dst";
  // The missing parents out and out\dst are created. Only folders that hold files are made, so
  // empty is not copied.
  CopyDirectoryTree(source, target, clock);
  std::vector<FileEntry> copied;
  ListFilesRecursive(target, copied, true);
  EXPECT_EQ(relativePaths(copied, target), kAllFiles);
  EXPECT_EQ(readFileBytes(target + L"\\\u0434\u0438\u0441\u043a\\\u4e2d\u6587.txt"), "wide");
  EXPECT_FALSE(fileExists(target + L"\\empty"));

  // To a destination with a final '\', as a drive root would be given.
  CopyDirectoryTree(source, folder / L"root\\", clock);
  EXPECT_EQ(readFileBytes(folder / L"root\\sub\\deep\\b.bin"), "b");

  const std::wstring deviceTarget = devicePath(folder / L"device");
  CopyDirectoryTree(devicePath(source), deviceTarget, clock);
  EXPECT_EQ(readFileBytes(folder / L"device\\sub\\a.bin"), "a");
}

TEST_F(FileTree, ASourceTextOccurringTwiceIsReplacedTwice) {
  testing::ScopedCurrentDirectory current(folder.path());
  // With relative names, "src" appears twice in src\sub\src\twice.txt. Both occurrences are
  // expected to become "dst", giving dst\sub\dst\twice.txt.
  ASSERT_TRUE(CreateDirectoryW(L"src\\sub\\src", nullptr));
  writeFileBytes(L"src\\sub\\src\\twice.txt", "twice");
  CopyDirectoryTree(L"src", L"dst", clock);
  EXPECT_EQ(readFileBytes(folder / L"dst\\sub\\dst\\twice.txt"), "twice");
  EXPECT_FALSE(fileExists(folder / L"dst\\sub\\src"));
}

TEST_F(FileTree, AMissingSourceCopiesNothing) {
  // A missing source, an empty source and an empty destination each create nothing, not even dst.
  CopyDirectoryTree(folder / L"missing", folder / L"dst", clock);
  CopyDirectoryTree(L"", folder / L"dst", clock);
  CopyDirectoryTree(source, L"", clock);
  EXPECT_FALSE(fileExists(folder / L"dst"));
}

TEST_F(FileTree, StopsAtTheFirstFolderItCannotCreate) {
  const std::wstring target = folder / L"blocked";
  ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
  // A file named sub stands where the copy needs a folder.
  writeFileBytes(target + L"\\sub", "a file where a folder should go");
  CopyDirectoryTree(source, target, clock);

  // Everything listed before the first file below "sub" is copied, nothing after it.
  std::vector<FileEntry> listed;
  ListFilesRecursive(source, listed, true);
  std::vector<FileEntry> before;
  // The prefix of the listing order before the first file under sub. The check relies on the copy
  // visiting files in the same order as ListFilesRecursive.
  for (const auto& file : listed) {
    if (file.directory.find(L"\\sub") != std::wstring::npos) break;
    before.push_back(file);
  }
  ASSERT_LT(before.size(), listed.size());
  std::vector<std::wstring> expected = relativePaths(before, source);
  // The blocking file sub is itself in the target listing.
  expected.push_back(L"sub");
  std::sort(expected.begin(), expected.end());
  std::vector<FileEntry> copied;
  ListFilesRecursive(target, copied, true);
  EXPECT_EQ(relativePaths(copied, target), expected);
}

TEST_F(FileTree, EmptyingKeepsTheFolderAndAnyReadOnlyFile) {
  // Given as a device path with a final '\'. The folder stays, and the empty top-level listing
  // shows that folders and the hidden system file went too.
  EmptyDirectoryTree(devicePath(source) + L"\\");
  EXPECT_TRUE(isDirectory(source));
  std::vector<FileEntry> left;
  ListFilesRecursive(source, left, false);
  EXPECT_TRUE(left.empty());

  ASSERT_TRUE(CreateDirectoryW((source + L"\\keep").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((source + L"\\gone").c_str(), nullptr));
  writeFileBytes(source + L"\\keep\\locked.txt", "ro");
  writeFileBytes(source + L"\\gone\\plain.txt", "rw");
  SetFileAttributesW((source + L"\\keep\\locked.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  // locked.txt is read-only, so it and its folder keep stay. gone holds only a writable file and
  // is removed whole.
  EmptyDirectoryTree(source);
  EXPECT_TRUE(fileExists(source + L"\\keep\\locked.txt"));
  EXPECT_FALSE(fileExists(source + L"\\gone"));
  SetFileAttributesW((source + L"\\keep\\locked.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A folder holding own.txt and "link", a link to a folder outside it that
// holds keep.txt; ctest makes it beside this program on a Linux host.
TEST(FileTreeLinks, AreNeitherListedNorEmptiedThrough) {
  const std::wstring fixture = programFolder() + L"\\link-fixture";
  if (!fileExists(fixture + L"\\tree\\link") || !fileExists(fixture + L"\\tree\\own.txt")) {
    GTEST_SKIP() << "no fresh link fixture: ctest makes one before each run on a Linux host";
  }
  std::vector<FileEntry> files;
  ListFilesRecursive(fixture + L"\\tree", files, true);
  // Only own.txt is listed. The link is neither listed nor followed.
  EXPECT_EQ(files, (std::vector<FileEntry>{{fixture + L"\\tree", L"own.txt"}}));

  // Emptying deletes own.txt without reaching through the link to keep.txt outside the tree.
  EmptyDirectoryTree(fixture + L"\\tree");
  EXPECT_FALSE(fileExists(fixture + L"\\tree\\own.txt"));
  EXPECT_TRUE(fileExists(fixture + L"\\outside\\keep.txt"));
}

}  // namespace
}  // namespace velmora
