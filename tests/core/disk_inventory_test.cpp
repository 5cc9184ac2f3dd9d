/*
 * Builds disk inventories from recorded disk and volume records through
 * buildDiskInventoryFromRecords and checks the result: disk order and filtering, model text, how
 * partitions take their type and space from matching volumes, dynamic disks, MBR containers, the
 * trailing group entry for volumes without a disk, and lookup by mount path. Each test starts from
 * the helpers in recorded_machine.h and changes only the fields it is about, so a failure points
 * at one rule.
 */
#include "disk/disk_inventory.h"

#include <gtest/gtest.h>

#include "recorded_machine.h"

namespace velmora {
namespace {

using namespace velmora::testing;

// Collects each entry's disk number in iteration order, so one comparison checks both which disks
// are present and their order.
std::vector<std::uint32_t> diskNumbers(const DiskInventory& inventory) {
  std::vector<std::uint32_t> numbers;
  for (const auto& disk : inventory) numbers.push_back(disk.deviceNumber.diskNumber);
  return numbers;
}

TEST(DiskInventory, DisksAreOrderedByNumberAndUnansweredOnesLeftOut) {
  // Disk 3 is recorded but marked as not answering the hotplug query, so it must be left out. The
  // others are passed as 2, 0, 1 to show the sort.
  RawDisk silent = recordedDisk(3, "Silent", 1);
  silent.hotplugAnswered = false;
  const auto inventory = buildDiskInventoryFromRecords(
      {recordedDisk(2, "Two", 1), recordedDisk(0, "Zero", 1), silent, recordedDisk(1, "One", 1)}, {});
  // Three entries in ascending order; disk 3 is gone.
  EXPECT_EQ(diskNumbers(inventory), (std::vector<std::uint32_t>{0, 1, 2}));
  // The model travels with its disk through the sort: the first entry carries the name recorded
  // for disk 0.
  EXPECT_EQ(inventory[0].model, L"Zero");
}

TEST(DiskInventory, ModelTextFromTheDescriptor) {
  struct Case {
    std::optional<std::string> product;
    bool offsetZero;
    std::wstring model;
  };
  // Surrounding spaces are trimmed from the product text. An empty product with a zero offset
  // gives "(NULL)", and a missing product gives an empty model.
  const Case cases[] = {
      {std::string("  SanDisk Ultra   "), false, L"SanDisk Ultra"},
      {std::string(), true, L"(NULL)"},
      {std::nullopt, false, L""},  // the query failed
  };
  for (const auto& c : cases) {
    // A plain disk 0 whose product fields alone are overwritten, so the model reflects nothing but
    // the case.
    RawDisk disk = recordedDisk(0, "", 1);
    disk.productId = c.product;
    disk.productOffsetZero = c.offsetZero;
    EXPECT_EQ(buildDiskInventoryFromRecords({disk}, {})[0].model, c.model);
  }
}

TEST(DiskInventory, GptKindsSurviveTheMergeAndBasicDataTakesTheFileSystem) {
  RawDisk disk = recordedDisk(0, "Internal", 500);
  // Four GPT entries: system, reserved, basic data and recovery. Only the first carries a link
  // target.
  disk.layout = {gptEntry(1, kPartitionSystemGuid, 100, L"\\Device\\HarddiskVolume1"),
                 gptEntry(2, kPartitionMsftReservedGuid, 16), gptEntry(3, kPartitionBasicDataGuid, 300),
                 gptEntry(4, kPartitionMsftRecoveryGuid, 84)};
  // Volumes are matched by disk 0 and partition number: the FAT32 one to partition 1 and the NTFS
  // one to partition 3, with size 300, 120 free and the lowercase letter c.
  const auto inventory = buildDiskInventoryFromRecords(
      {disk}, {recordedVolume(L"\\\\?\\Volume{a}\\", 0, 1, L"FAT32", L""),
               recordedVolume(L"\\\\?\\Volume{c}\\", 0, 3, L"NTFS", L"c:\\", 300, 120)});
  ASSERT_EQ(inventory.size(), 1u);  // every volume found its disk: no group entry
  const auto& parts = inventory[0].partitions;
  ASSERT_EQ(parts.size(), 4u);
  // The system partition keeps its GPT kind label instead of the matched volume's FAT32, and it is
  // flagged bootable.
  EXPECT_EQ(parts[0].typeText, L"EFI");
  EXPECT_EQ(parts[0].bootFlag, 1);
  EXPECT_EQ(parts[0].deviceText, L"\\Device\\HarddiskVolume1");
  // The path is built from the disk and partition numbers, not from the volume name.
  EXPECT_EQ(parts[0].path, L"\\\\?\\Harddisk0Partition1");
  EXPECT_EQ(parts[1].typeText, L"MSR");
  // Only basic data takes the matched volume's file system as its type.
  EXPECT_EQ(parts[2].typeText, L"NTFS");
  EXPECT_EQ(parts[2].mountPath, L"C:\\");
  EXPECT_EQ(parts[2].freeBytes, 120u);
  EXPECT_EQ(parts[2].startSector, 2048u);
  EXPECT_EQ(parts[3].typeText, L"RECOVERY");
  EXPECT_EQ(parts[3].freeBytes, 84u);  // no volume: the partition length
}

TEST(DiskInventory, AnLdmPartitionMakesTheDiskDynamic) {
  struct Case {
    const char* name;
    RawLayoutEntry ldm;
  };
  // One case for each way a layout can mark LDM: the two GPT types and the MBR type.
  const Case cases[] = {
      {"gpt metadata", gptEntry(1, kPartitionLdmMetadataGuid, 1)},
      {"gpt data", gptEntry(1, kPartitionLdmDataGuid, 1)},
      {"mbr 0x42", mbrEntry(1, kMbrPartitionLdm, 1)},
  };
  for (const auto& c : cases) {
    RawDisk disk = recordedDisk(4, "Dynamic", 10, removable());
    RawLayoutEntry ldm = c.ldm;
    ldm.linkTarget = L"\\Device\\HarddiskVolume9";
    // The LDM entry sits next to an ordinary MBR entry with its own link target, so both entries
    // must show the dynamic effects.
    disk.layout = {ldm, mbrEntry(2, 0x07, 5, false, L"\\Device\\HarddiskVolume10")};
    const auto inventory = buildDiskInventoryFromRecords({disk}, {});
    ASSERT_EQ(inventory.size(), 1u) << c.name;
    EXPECT_TRUE(inventory[0].isDynamic()) << c.name;
    // Every partition of a dynamic disk reports disk number -1 and empty device text, yet its path
    // still names Harddisk4; only the first 15 characters are compared.
    for (const auto& partition : inventory[0].partitions) {
      EXPECT_EQ(partition.diskNumber, -1) << c.name;
      EXPECT_EQ(partition.deviceText, L"") << c.name;
      EXPECT_EQ(partition.path.substr(0, 15), L"\\\\?\\Harddisk4Pa") << c.name;
    }
  }
}

TEST(DiskInventory, ExtendedContainersHaveNoEntryButLogicalDrivesDo) {
  RawDisk disk = recordedDisk(0, "Old", 100);
  // A boot-flagged primary, two entries numbered 0 (the container and an empty slot of length 0),
  // and logical drives 5 and 6. Only the numbered entries get an entry.
  disk.layout = {mbrEntry(1, 0x07, 10, true), mbrEntry(0, 0x0F, 80), mbrEntry(0, 0x00, 0), mbrEntry(5, 0x07, 40),
                 mbrEntry(6, 0x0B, 40)};
  const auto inventory = buildDiskInventoryFromRecords({disk}, {});
  const auto& parts = inventory[0].partitions;
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].bootFlag, 1);
  EXPECT_EQ(parts[1].partitionNumber, 5);
  EXPECT_EQ(parts[2].partitionNumber, 6);
}

TEST(DiskInventory, StrayVolumesGoToTheGroupEntryLastAndCdVolumesNowhere) {
  // Has no device number at all, only a name, a file system, a lowercase letter and a drive type,
  // so it cannot be placed on any disk.
  RawVolume unreadable;
  unreadable.name = L"\\\\?\\Volume{u}\\";
  unreadable.fileSystem = L"NTFS";
  unreadable.firstPathName = L"z:\\";
  unreadable.driveType = 3;
  RawVolume cd = recordedVolume(L"\\\\?\\Volume{cd}\\", 1, 1, L"UDF", L"D:\\");
  // Excluded by its CD-ROM drive type even though it names disk 1.
  cd.driveType = kDriveTypeCdrom;
  RawVolume notADisk = recordedVolume(L"\\\\?\\Volume{tape}\\", 9, 1, L"NTFS", L"T:\\");
  // Keeps its disk-like numbers but gets a different device type, which keeps it out of the
  // inventory altogether.
  notADisk.deviceNumber->deviceType = 0x2d;
  // Names disk 7, which is not in the disk list.
  RawVolume onMissingDisk = recordedVolume(L"\\\\?\\Volume{m}\\", 7, 1, L"NTFS", L"M:\\");

  const auto inventory =
      buildDiskInventoryFromRecords({recordedDisk(0, "Internal", 10)}, {unreadable, cd, notADisk, onMissingDisk});
  // Disk 0 plus one group entry; the CD volume and the volume with the changed device type appear
  // nowhere.
  ASSERT_EQ(inventory.size(), 2u);
  // The group entry is always last, has no model and counts as dynamic.
  const DiskInfo& group = inventory.back();
  EXPECT_TRUE(group.isDynamic());
  EXPECT_EQ(group.model, L"");
  ASSERT_EQ(group.partitions.size(), 2u);
  // Strays keep their input order and use the volume name as their path.
  EXPECT_EQ(group.partitions[0].path, L"\\\\?\\Volume{u}\\");
  EXPECT_EQ(group.partitions[0].diskNumber, -1);
  // The stray's lowercase z: is uppercased like a matched volume's.
  EXPECT_EQ(group.partitions[0].mountPath, L"Z:\\");
  EXPECT_EQ(group.partitions[1].path, L"\\\\?\\Volume{m}\\");
}

TEST(DiskInventory, FindVolumeByMountPathIgnoresCaseAndUnletteredPartitions) {
  RawDisk disk = recordedDisk(0, "Internal", 10);
  disk.layout = {mbrEntry(1, 0x07, 50), mbrEntry(2, 0x07, 60)};
  // Volume 1 has no mount path, so partition 1 stays unlettered.
  const auto inventory = buildDiskInventoryFromRecords(
      {disk}, {recordedVolume(L"\\\\?\\Volume{1}\\", 0, 1, L"NTFS", L""),
               recordedVolume(L"\\\\?\\Volume{2}\\", 0, 2, L"NTFS", L"E:\\", 60, 25)});
  VolumeSpace space;
  EXPECT_TRUE(findVolumeByMountPath(inventory, L"e:\\", space));
  EXPECT_EQ(space.freeBytes, 25u);
  EXPECT_EQ(space.size, 60u);
  // An empty path does not match the unlettered partition.
  EXPECT_FALSE(findVolumeByMountPath(inventory, L"", space));
  EXPECT_FALSE(findVolumeByMountPath(inventory, L"F:\\", space));
}

}  // namespace
}  // namespace velmora
