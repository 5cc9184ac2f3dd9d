/*
 * Tests the path helpers used for file-tree paths against tables of inputs. The helpers are
 * parentDirectoryText with directoryLevels, replaceAll, and namesWholeDrive. The first test feeds
 * each computed parent straight into directoryLevels, so both helpers are checked on the same
 * paths.
 */
#include "files/file_tree_paths.h"

#include <gtest/gtest.h>

#include "common/text.h"

namespace velmora {
namespace {

using Levels = std::vector<std::wstring>;

TEST(FileTreePaths, ParentTextAndItsLevels) {
  struct Case {
    std::wstring path;
    std::optional<std::wstring> parent;
    Levels levels;
  };
  // The parent is the text through the last backslash, so a path already ending in one is its own
  // parent. A path with no backslash, or only a leading one, has none. Each level is the prefix
  // before one of the parent's backslashes. That is why the device prefix yields "", "\" and "\\?"
  // as its first three levels.
  const Case cases[] = {
      {L"file.txt", std::nullopt, {}},
      {L"\\file.txt", std::nullopt, {}},
      {L"X:\\a\\b\\file.txt", L"X:\\a\\b\\", {L"X:", L"X:\\a", L"X:\\a\\b"}},
      {L"D:\\a\\b\\", L"D:\\a\\b\\", {L"D:", L"D:\\a", L"D:\\a\\b"}},
      {L"zidScartchDir\\", L"zidScartchDir\\", {L"zidScartchDir"}},
      {L"\\\\?\\C:\\x\\f", L"\\\\?\\C:\\x\\", {L"", L"\\", L"\\\\?", L"\\\\?\\C:", L"\\\\?\\C:\\x"}},
  };
  for (const auto& c : cases) {
    const auto parent = parentDirectoryText(c.path);
    EXPECT_EQ(parent, c.parent) << c.path.c_str();
    // The levels are compared only when a parent exists; the cases without a parent carry an empty
    // levels list that is never read.
    if (parent) {
      EXPECT_EQ(directoryLevels(*parent), c.levels) << c.path.c_str();
    }
  }
}

TEST(FileTreePaths, ReplaceAllReplacesEveryOccurrence) {
  EXPECT_EQ(replaceAll(L"src\\a\\src\\f.txt", L"src", L"dst"), L"dst\\a\\dst\\f.txt");
  // Matches are taken left to right without overlap: in "aaa" the first "aa" becomes "b" and the
  // leftover "a" stays, giving "ba".
  EXPECT_EQ(replaceAll(L"aaa", L"aa", L"b"), L"ba");
  EXPECT_EQ(replaceAll(L"C:\\Src\\f", L"C:\\src", L"D:"), L"C:\\Src\\f");  // case-sensitive
  // An empty search text leaves the input as it is.
  EXPECT_EQ(replaceAll(L"abc", L"", L"x"), L"abc");
}

TEST(FileTreePaths, VolumeRootsInEveryFormAndEmptyPathsAreRecognised) {
  // Counted as whole drives are the empty path and bare separators, and drive letters in either
  // case with any number of trailing backslashes. So are device-prefixed drive letters in either
  // slash style and volume-name and Harddisk/Partition forms, whatever their case. GLOBALROOT
  // device paths and their bare prefixes also count. Last come UNC server or share roots, with or
  // without the UNC prefix.
  const wchar_t* const roots[] = {L"",
                                  L"\\",
                                  L"\\\\",
                                  L"C:",
                                  L"c:\\",
                                  L"Z:\\\\",
                                  L"\\\\?\\C:\\",
                                  L"\\\\?\\D:",
                                  L"\\\\.\\C:\\",
                                  L"//?/C:/",
                                  L"\\\\?\\Volume{3f2b7a10-0000-0000-0000-100000000000}\\",
                                  L"\\\\?\\volume{3f2b7a10-0000-0000-0000-100000000000}",
                                  L"\\\\.\\Volume{3f2b7a10-0000-0000-0000-100000000000}\\",
                                  L"\\\\?\\Harddisk0Partition3\\",
                                  L"\\\\?\\HARDDISK12PARTITION1",
                                  L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume4\\",
                                  L"\\\\?\\GLOBALROOT\\Device\\Harddisk0\\Partition2",
                                  L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy1\\",
                                  L"\\\\?\\GLOBALROOT",
                                  L"\\\\?\\GLOBALROOT\\Device",
                                  L"\\\\server\\share\\",
                                  L"\\\\server\\share",
                                  L"\\\\server",
                                  L"\\\\?\\UNC\\server\\share\\",
                                  L"\\\\?\\UNC\\server",
                                  L"\\\\?\\",
                                  L"\\\\?\\UNC"};
  // Any path that goes one name below a root is a folder, as are two-letter or digit "drive" names
  // such as "CD:\" and "1:\".
  const wchar_t* const folders[] = {L"C:\\zidScartchDir\\",
                                    L"zidScartchDir\\",
                                    L"\\\\?\\C:\\x",
                                    L"CD:\\",
                                    L"1:\\",
                                    L"\\\\?\\Volume{3f2b7a10-0000-0000-0000-100000000000}\\zidScartchDir\\",
                                    L"\\\\?\\Harddisk0Partition3\\zidScartchDir",
                                    L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume4\\scratch\\",
                                    L"\\\\?\\GLOBALROOT\\Device\\Harddisk0\\Partition2\\scratch",
                                    L"\\\\server\\share\\scratch\\",
                                    L"\\\\?\\UNC\\server\\share\\scratch"};
  // toAnsi only makes the failing path printable in the failure message.
  for (const wchar_t* path : roots) EXPECT_TRUE(namesWholeDrive(path)) << toAnsi(path);
  for (const wchar_t* path : folders) EXPECT_FALSE(namesWholeDrive(path)) << toAnsi(path);
}

}  // namespace
}  // namespace velmora
