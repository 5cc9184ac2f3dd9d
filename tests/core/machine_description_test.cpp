// The simulated machine's description: what the test build's inventory makes
// of it, and that a description written back reads the same.
#include "machine_description.h"

#include <gtest/gtest.h>

namespace velmora::simulation {
namespace {

// The disks are listed in descending order, the letter c is lower case and one section name is
// upper case; the tests below expect all three to read as a normal description. Volumes 1 and 4
// are given explicitly.
constexpr char kMachine[] =
    "[machine]\r\n"
    "name=TEST-PC\r\n"
    "disks=1, 0\r\n"
    "[disk.0]\r\n"
    "model=Virtual System Disk\r\n"
    "size=128000000000\r\n"
    "holdsSystem=1\r\n"
    "partitions=1\r\n"
    "[disk.0.partition.1]\r\n"
    "fileSystem=NTFS\r\n"
    "size=127000000000\r\n"
    "free=50000000000\r\n"
    "letter=c\r\n"
    "active=1\r\n"
    "volume=1\r\n"
    "[disk.1]\r\n"
    "model=SanDisk Ultra\r\n"
    "size=30752636928\r\n"
    "mediaRemovable=1\r\n"
    "partitions=1\r\n"
    "[DISK.1.partition.1]\r\n"
    "fileSystem=FAT32\r\n"
    "size=30751588352\r\n"
    "free=30000000000\r\n"
    "letter=E\r\n"
    "volume=4\r\n";

TEST(MachineDescription, BecomesTheInventoryTheProgramsRulesMakeOfIt) {
  const auto machine = parseMachineDescription(kMachine);
  ASSERT_TRUE(machine);
  EXPECT_EQ(machine->name, "TEST-PC");
  // nextVolume is one past the highest volume given, 4.
  EXPECT_EQ(machine->nextVolume, 5u);

  const DiskInventory inventory = simulatedInventory(*machine);
  ASSERT_EQ(inventory.size(), 2u);
  // Ascending disk numbers, whatever order the description lists them in.
  EXPECT_EQ(inventory[0].deviceNumber.diskNumber, 0u);
  const DiskInfo& stick = inventory[1];
  EXPECT_EQ(stick.model, L"SanDisk Ultra");
  EXPECT_EQ(stick.size, 30752636928u);
  // mediaRemovable=1 makes the stick report hotplug; disk 0 has no such key and does not report
  // it.
  EXPECT_TRUE(stick.reportsHotplug());
  ASSERT_EQ(stick.partitions.size(), 1u);
  EXPECT_EQ(stick.partitions[0].mountPath, L"E:\\");
  // The device text comes from the volume number, and the path from the disk and partition
  // numbers.
  EXPECT_EQ(stick.partitions[0].deviceText, L"\\Device\\HarddiskVolume4");
  EXPECT_EQ(stick.partitions[0].path, L"\\\\?\\Harddisk1Partition1");
  EXPECT_EQ(stick.partitions[0].freeBytes, 30000000000u);
  // The lower-case letter c comes out as C:\.
  EXPECT_EQ(inventory[0].partitions[0].mountPath, L"C:\\");
  EXPECT_FALSE(inventory[0].reportsHotplug());

  // holdsSystem marks disk 0 as protected, which keeps it from being a USB target while the stick
  // is one.
  const ProtectedDisks protectedDisks = simulatedProtectedDisks(*machine);
  EXPECT_EQ(protectedDisks, (ProtectedDisks{0}));
  EXPECT_FALSE(isUsbTarget(inventory[0], protectedDisks));
  EXPECT_TRUE(isUsbTarget(stick, protectedDisks));
}

TEST(MachineDescription, ReadsTheSameAfterItIsWrittenBack) {
  auto machine = parseMachineDescription(kMachine);
  ASSERT_TRUE(machine);
  SimulatedPartition added;
  added.number = 2;
  added.fileSystem = "NTFS";
  added.size = 1 << 30;
  // The new partition takes volume 5, and nextVolume moves on to 6.
  added.volume = machine->nextVolume++;
  machine->disk(1)->partitions.push_back(added);
  // Letter 0 means no letter, and that survives the round trip.
  machine->disk(1)->partition(1)->letter = 0;

  const std::string text = formatMachineDescription(*machine);
  auto again = parseMachineDescription(text);
  ASSERT_TRUE(again);
  // Formatting the reparsed machine must give the same text, byte for byte.
  EXPECT_EQ(formatMachineDescription(*again), text);
  ASSERT_EQ(again->disk(1)->partitions.size(), 2u);
  EXPECT_EQ(again->disk(1)->partition(1)->letter, 0);
  EXPECT_EQ(again->disk(1)->partition(2)->volume, 5u);
  EXPECT_EQ(again->nextVolume, 6u);
  EXPECT_EQ(simulatedInventory(*again)[1].partitions[1].deviceText, L"\\Device\\HarddiskVolume5");
}

// Without a [machine] section the result is empty, even when other sections are present.
TEST(MachineDescription, TextWithoutAMachineSectionIsNone) {
  EXPECT_FALSE(parseMachineDescription("[disk.0]\nmodel=x\n"));
  EXPECT_FALSE(parseMachineDescription(""));
}

}  // namespace
}  // namespace velmora::simulation
