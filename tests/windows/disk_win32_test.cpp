// The inventory pass, the protected disks and the recovery scan against the
// real system calls. Under Wine, SetupAPI finds no disk interfaces and the
// storage requests fail, so the checks on this system's disks skip there and
// say why; the disk rules themselves are tested on recorded machines in
// tests/core, and the checks below are also run on one, so that they are
// seen to hold and to fail.
#include <gtest/gtest.h>
#include <windows.h>

#include <iostream>
#include <string>

#include "common/paths.h"
#include "common/text.h"
#include "disk/disk_inventory.h"
#include "disk/disk_records.h"
#include "disk/recovery_scan.h"
#include "disk/system_disks.h"
#include "temp_folder_win32.h"

namespace velmora {
namespace {

// The group entry: the volumes found on no listed disk.
bool isGroupEntry(const DiskInfo& disk) {
  if (!disk.isDynamic() || disk.partitions.empty()) return false;
  for (const auto& partition : disk.partitions) {
    if (partition.path.rfind(L"\\\\?\\Volume", 0) != 0) return false;
  }
  return true;
}

// What is wrong with the order of an inventory: the disks must ascend by
// number, each number once, and a group entry may only come last.
std::string orderProblems(const DiskInventory& inventory) {
  std::string problems;
  const DiskInfo* previous = nullptr;
  for (std::size_t i = 0; i < inventory.size(); ++i) {
    const DiskInfo& disk = inventory[i];
    if (isGroupEntry(disk)) {
      if (i + 1 != inventory.size()) problems += "a group entry before the end; ";
      continue;
    }
    if (previous && disk.deviceNumber.diskNumber <= previous->deviceNumber.diskNumber) {
      problems += "disk " + std::to_string(disk.deviceNumber.diskNumber) + " after disk " +
                  std::to_string(previous->deviceNumber.diskNumber) + "; ";
    }
    previous = &disk;
  }
  return problems;
}

RawVolume strayVolume() {
  RawVolume volume;
  volume.name = L"\\\\?\\Volume{5}\\";
  volume.fileSystem = L"NTFS";
  volume.opened = true;
  return volume;  // no device number: it lands in the group entry
}

RawDisk recordedDisk(std::uint32_t number) {
  RawDisk disk;
  disk.deviceNumber = DeviceNumber{7, number, 0};
  disk.layoutRead = true;
  disk.layout.resize(1);
  disk.layout[0].partitionNumber = 1;
  return disk;
}

TEST(DiskInventoryOrder, TheCheckHoldsOnARecordedMachineAndSeesAMisplacedGroupEntry) {
  DiskInventory inventory = buildDiskInventoryFromRecords({recordedDisk(1), recordedDisk(0)}, {strayVolume()});
  ASSERT_EQ(inventory.size(), 3u);
  ASSERT_TRUE(isGroupEntry(inventory.back()));
  EXPECT_EQ(orderProblems(inventory), "");
  std::swap(inventory[0], inventory[2]);
  EXPECT_NE(orderProblems(inventory), "");
}

TEST(DiskInventoryOnThisSystem, DisksAscendTheGroupEntryIsLastAndTheSystemDiskIsProtected) {
  DiskInventory inventory;
  buildDiskInventory(inventory);
  const ProtectedDisks protectedDisks = readProtectedDisks();
  std::cout << "inventory: " << inventory.size() << " entries; protected disks:";
  for (auto number : protectedDisks.numbers()) std::cout << " " << number;
  std::cout << (protectedDisks.protectsEveryDisk() ? " every disk\n" : "\n");
  EXPECT_EQ(orderProblems(inventory), "");
  if (inventory.empty() || (inventory.size() == 1 && isGroupEntry(inventory[0]))) {
    GTEST_SKIP() << "no disk listed, so no system disk to look for: SetupAPI finds no disk interfaces here (Wine)";
  }

  wchar_t windows[MAX_PATH] = {};
  ASSERT_NE(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  const std::wstring systemRoot = std::wstring(windows, 3);  // "C:\"
  bool sawSystemDisk = false;
  for (const auto& disk : inventory) {
    if (isGroupEntry(disk)) continue;
    for (const auto& partition : disk.partitions) {
      if (!equalsIgnoreCaseAscii(partition.mountPath, systemRoot)) continue;
      sawSystemDisk = true;
      EXPECT_TRUE(protectedDisks.covers(disk.deviceNumber.diskNumber)) << "disk " << disk.deviceNumber.diskNumber;
      EXPECT_FALSE(isUsbTarget(disk, protectedDisks));
    }
  }
  EXPECT_TRUE(sawSystemDisk) << "no listed disk holds " << toAnsi(systemRoot);
}

TEST(RecoveryScanOnRealFolders, FindsTheImageThroughTheListingOfRealFolders) {
  testing::TempFolder root;
  CreateDirectoryW((root / L"Recovery").c_str(), nullptr);
  CreateDirectoryW((root / L"Recovery\\WindowsRE").c_str(), nullptr);
  testing::writeFileBytes(root / L"Recovery\\WindowsRE\\Winre.wim", "wim");
  testing::writeFileBytes(root / L"Recovery\\WindowsRE\\ReAgent.xml", "xml");
  testing::writeFileBytes(root / L"recovery.wim", "not below a Recovery folder");

  DiskInfo disk;
  PartitionInfo partition;
  partition.path = root.path();  // stands in for "\\?\HarddiskNPartitionM"
  disk.partitions.push_back(partition);
  const auto images = scanRecoveryImages({disk}, systemDirectoryLister());
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].fullPath(), root / L"Recovery\\WindowsRE\\Winre.wim");
}

// Recovery\WindowsRE holds Winre.wim and "back", a link up to Recovery; ctest
// makes it beside this program on a Linux host.
TEST(RecoveryScanOnRealFolders, DoesNotFollowALinkThatLoops) {
  const std::wstring fixture = programFolder() + L"\\link-fixture\\recovery";
  if (!testing::fileExists(fixture + L"\\Recovery\\WindowsRE\\back\\WindowsRE\\Winre.wim")) {
    GTEST_SKIP() << "no fresh link fixture: ctest makes one before each run on a Linux host";
  }
  DiskInfo disk;
  PartitionInfo partition;
  partition.path = fixture;
  disk.partitions.push_back(partition);
  const auto images = scanRecoveryImages({disk}, systemDirectoryLister());
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].fullPath(), fixture + L"\\Recovery\\WindowsRE\\Winre.wim");
}

}  // namespace
}  // namespace velmora
