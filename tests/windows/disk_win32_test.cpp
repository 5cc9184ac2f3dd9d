// The inventory pass and the recovery scan against the real system calls.
// Under Wine, SetupAPI finds no disk interfaces and storage requests fail, so
// the pass can only show that it runs and ends; what it saw is printed. The
// disk rules themselves are tested on recorded machines in tests/core.
#include <windows.h>

#include <gtest/gtest.h>

#include <iostream>

#include "common/text.h"
#include "disk/disk_inventory.h"
#include "disk/recovery_scan.h"
#include "disk/system_disks.h"
#include "temp_folder_win32.h"

namespace velmora {
namespace {

TEST(DiskInventoryOnThisSystem, RunsToTheEndAndReportsWhatItSaw) {
  DiskInventory inventory;
  buildDiskInventory(inventory);
  std::cout << "inventory: " << inventory.size() << " entries\n";
  for (const auto& disk : inventory) {
    std::cout << "  disk " << disk.deviceNumber.diskNumber << " flags " << disk.flags << " model '"
              << toAnsi(disk.model) << "' size " << disk.size << " partitions " << disk.partitions.size() << "\n";
    for (const auto& partition : disk.partitions) {
      std::cout << "    " << toAnsi(partition.path) << " type '" << toAnsi(partition.typeText) << "' mount '"
                << toAnsi(partition.mountPath) << "' drive type " << partition.driveType << "\n";
    }
  }
  // Whatever the system reports, the group entry, when present, is last and dynamic.
  for (std::size_t i = 0; i + 1 < inventory.size(); ++i) {
    EXPECT_GE(inventory[i + 1].deviceNumber.diskNumber, inventory[i].deviceNumber.diskNumber);
  }
  const ProtectedDisks protectedDisks = readProtectedDisks();
  std::cout << "disks holding the system or the program:";
  for (auto number : protectedDisks) std::cout << " " << number;
  std::cout << (protectedDisks.empty() ? " none found\n" : "\n");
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

}  // namespace
}  // namespace velmora
