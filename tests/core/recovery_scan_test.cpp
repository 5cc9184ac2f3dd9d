/*
 * Tests scanRecoveryImages and recoveryPeValue. The scan walks each partition of a DiskInventory,
 * built from recorded MBR disks, through a DirectoryLister and collects .wim files found under a
 * Recovery folder. recoveryPeValue turns the list into a script value. The listers fake the file
 * system: RecordedFolders answers from a map of paths, while LoopingFolders and OneLink mark
 * entries as links to check that links are never walked into.
 */
#include "disk/recovery_scan.h"

#include <gtest/gtest.h>

#include <map>

#include "common/text.h"
#include "recorded_machine.h"

namespace velmora {
namespace {

using namespace velmora::testing;

// Folders by path; an entry ending in '\' is a sub-folder.
class RecordedFolders final : public DirectoryLister {
 public:
  explicit RecordedFolders(std::map<std::wstring, std::vector<std::wstring>> folders) : m_folders(std::move(folders)) {}
  std::vector<DirectoryEntry> list(const std::wstring& folder) override {
    std::vector<DirectoryEntry> entries;
    const auto found = m_folders.find(folder);
    // A folder missing from the map lists as empty.
    if (found == m_folders.end()) return entries;
    for (const auto& name : found->second) {
      // The trailing backslash marks a folder and is stripped from the name; an empty name counts
      // as a file.
      const bool isFolder = !name.empty() && name.back() == L'\\';
      entries.push_back({isFolder ? name.substr(0, name.size() - 1) : name, isFolder});
    }
    return entries;
  }

 private:
  std::map<std::wstring, std::vector<std::wstring>> m_folders;
};

// A partition whose Recovery folder holds the image and a link back up to
// the Recovery folder itself: below the link every folder lists the same.
class LoopingFolders final : public DirectoryLister {
 public:
  std::vector<DirectoryEntry> list(const std::wstring& folder) override {
    listed.push_back(folder);
    // Past 200 listings it returns nothing, so a scan that followed the link ends and the check on
    // listed paths reports it.
    if (listed.size() > 200) return {};  // the walk would never end: stop it here
    if (folder == L"\\\\?\\Harddisk0Partition1") return {{L"Recovery", true}};
    // Any path ending in WindowsRE holds the image, so a correct scan finds it exactly once.
    if (folder.size() >= 9 && folder.compare(folder.size() - 9, 9, L"WindowsRE") == 0) return {{L"Winre.wim", false}};
    DirectoryEntry loop{L"loop", true};
    loop.isLink = true;
    return {{L"WindowsRE", true}, loop};
  }
  std::vector<std::wstring> listed;
};

// Disk 0 has two MBR partitions and disk 1 has one, giving listing roots of the form
// \\?\HarddiskNPartitionM.
DiskInventory twoDisks() {
  RawDisk first = recordedDisk(0, "Internal", 1);
  first.layout = {mbrEntry(1, 0x07, 1), mbrEntry(2, 0x27, 1)};
  RawDisk second = recordedDisk(1, "Second", 1);
  second.layout = {mbrEntry(1, 0x07, 1)};
  return buildDiskInventoryFromRecords({first, second}, {});
}

// A Recovery folder matches in any letter case and is searched at any depth. The ".wim" extension
// matches in any case, while "old.wim.bak", a bare ".wim" and a root-level .wim are all left out.
// Results come in disk, then partition order, and recoveryPeValue gives the first.
TEST(RecoveryScan, FindsWimFilesAnywhereBelowRecoveryFoldersInDiskAndPartitionOrder) {
  RecordedFolders folders({
      {L"\\\\?\\Harddisk0Partition1", {L"Windows\\", L"recovery.wim"}},  // a root file adds nothing
      {L"\\\\?\\Harddisk0Partition2", {L"RECOVERY\\"}},
      {L"\\\\?\\Harddisk0Partition2\\RECOVERY", {L"sub\\", L"notes.txt", L".wim"}},
      {L"\\\\?\\Harddisk0Partition2\\RECOVERY\\sub", {L"Winre.WIM", L"old.wim.bak"}},
      {L"\\\\?\\Harddisk1Partition1", {L"Recovery\\"}},
      {L"\\\\?\\Harddisk1Partition1\\Recovery", {L"second.wim"}},
  });
  const auto images = scanRecoveryImages(twoDisks(), folders);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].fullPath(), L"\\\\?\\Harddisk0Partition2\\RECOVERY\\sub\\Winre.WIM");
  EXPECT_EQ(images[1].fullPath(), L"\\\\?\\Harddisk1Partition1\\Recovery\\second.wim");
  EXPECT_EQ(recoveryPeValue(images), ScriptValue::string(L"\\\\?\\Harddisk0Partition2\\RECOVERY\\sub\\Winre.WIM"));
}

TEST(RecoveryScan, NothingFoundGivesUndefined) {
  // "Recovery" without a trailing backslash is a file, so there is no folder to search and the
  // value is undefined.
  RecordedFolders folders({{L"\\\\?\\Harddisk0Partition1", {L"recovery.wim", L"Recovery"}}});  // a file named Recovery
  const auto images = scanRecoveryImages(twoDisks(), folders);
  EXPECT_TRUE(images.empty());
  EXPECT_TRUE(recoveryPeValue(images).isUndefined());
}

TEST(RecoveryScan, FolderLinksAreNotFollowed) {
  RawDisk disk = recordedDisk(0, "Internal", 1);
  disk.layout = {mbrEntry(1, 0x07, 1)};
  LoopingFolders folders;
  const auto images = scanRecoveryImages(buildDiskInventoryFromRecords({disk}, {}), folders);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].fullPath(), L"\\\\?\\Harddisk0Partition1\\Recovery\\WindowsRE\\Winre.wim");
  // No listed path may run through the link entry.
  for (const auto& folder : folders.listed) EXPECT_EQ(folder.find(L"loop"), std::wstring::npos) << toAnsi(folder);
}

TEST(RecoveryScan, ARecoveryFolderThatIsALinkIsNotSearched) {
  RawDisk disk = recordedDisk(0, "Internal", 1);
  disk.layout = {mbrEntry(1, 0x07, 1)};
  struct OneLink final : DirectoryLister {
    std::vector<DirectoryEntry> list(const std::wstring& folder) override {
      // Any folder other than the root would offer a .wim, so an empty result shows the linked
      // Recovery folder was never listed.
      if (folder != L"\\\\?\\Harddisk0Partition1") return {{L"elsewhere.wim", false}};
      DirectoryEntry recovery{L"Recovery", true};
      recovery.isLink = true;
      return {recovery};
    }
  } folders;
  EXPECT_TRUE(scanRecoveryImages(buildDiskInventoryFromRecords({disk}, {}), folders).empty());
}

}  // namespace
}  // namespace velmora
