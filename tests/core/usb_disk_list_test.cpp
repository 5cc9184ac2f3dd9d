/*
 * Checks how the disk inventory becomes the argument of the page's USB list, and how
 * UsbDiskListRefresh drives that list. A disk is offered only when it is removable, has no LDM
 * partition, has a readable device number and is not protected. Each entry holds the model, the
 * size and the drive letters as symbols, plus the disk number. With no entry, the argument is
 * integer 0 rather than an empty array. A refresh rebuilds the list, sends it with
 * RefreshUDiskInfo, and runs the auto-run check once, right after the first send.
 */
#include "disk/usb_disk_list.h"

#include <gtest/gtest.h>

#include "recorded_machine.h"
#include "recording_notifier.h"

namespace velmora {
namespace {

using namespace velmora::testing;

// Entries name models, sizes and letters as symbols, not strings, so the expectations are built
// with this helper.
ScriptValue sym(const wchar_t* text) { return ScriptValue::symbol(text); }

// Builds four disks: a fixed internal disk, a removable stick with two mounted partitions, a blank
// removable disk, and a removable disk with an LDM partition. The last volume names disk 9, which
// is not in the list.
DiskInventory machine() {
  RawDisk internal = recordedDisk(0, "Internal SSD", 512);
  internal.layout = {mbrEntry(1, 0x07, 500)};
  RawDisk stick = recordedDisk(1, "USB Stick", 64000000000ULL, removable());
  stick.layout = {mbrEntry(1, 0x0C, 100), mbrEntry(2, 0x07, 200)};
  RawDisk blank = recordedDisk(2, "Blank Stick", 8000, removable());
  RawDisk dynamicStick = recordedDisk(3, "Dynamic Stick", 9000, removable());
  // The LDM entry makes the disk dynamic, which keeps it off the list even though it is removable.
  dynamicStick.layout = {mbrEntry(1, kMbrPartitionLdm, 10)};
  return buildDiskInventoryFromRecords(
      {internal, stick, blank, dynamicStick},
      {recordedVolume(L"\\\\?\\Volume{c}\\", 0, 1, L"NTFS", L"C:\\"),
       recordedVolume(L"\\\\?\\Volume{e}\\", 1, 1, L"FAT32", L"E:\\"),
       recordedVolume(L"\\\\?\\Volume{f}\\", 1, 2, L"NTFS", L"F:\\"),
       recordedVolume(L"\\\\?\\Volume{x}\\", 9, 1, L"NTFS", L"X:\\")});  // group entry
}

TEST(UsbDiskList, ListsRemovableBasicDisksWithTheirLetters) {
  const ScriptValue expected = ScriptValue::array({
      ScriptValue::array({sym(L"USB Stick"), sym(L"64000000000"), ScriptValue::array({sym(L"E:\\"), sym(L"F:\\")}),
                          ScriptValue::integer(1)}),
      ScriptValue::array({sym(L"Blank Stick"), sym(L"8000"), ScriptValue(), ScriptValue::integer(2)}),
  });
  // Only the two basic removable disks appear. The stick's letters follow partition order, and the
  // blank stick's letters are undefined, not an empty array.
  EXPECT_EQ(usbDiskListArgument(machine(), {}), expected);
}

TEST(UsbDiskList, NoTargetGivesIntegerZero) {
  // Neither an empty inventory nor one holding only a fixed disk yields an empty array: both give
  // integer 0.
  EXPECT_EQ(usbDiskListArgument({}, {}), ScriptValue::integer(0));
  RawDisk fixed = recordedDisk(0, "Fixed", 1);
  EXPECT_EQ(usbDiskListArgument(buildDiskInventoryFromRecords({fixed}, {}), {}), ScriptValue::integer(0));
}

TEST(UsbDiskList, TheSystemDiskIsNeverATargetWhateverItsHotplugFlags) {
  // An internal SATA disk with hot-plug enabled in the firmware.
  RawDisk system = recordedDisk(0, "SATA SSD", 512, deviceHotplug());
  RawDisk stick = recordedDisk(1, "USB Stick", 64, removable());
  const auto inventory = buildDiskInventoryFromRecords({system, stick}, {});
  // Hot-plug flags alone make disk 0 a target, until the protected set names it.
  EXPECT_TRUE(isUsbTarget(inventory[0], {}));
  EXPECT_FALSE(isUsbTarget(inventory[0], {0}));
  const ScriptValue argument = usbDiskListArgument(inventory, {0});
  ASSERT_EQ(argument.elements().size(), 1u);
  // The fourth element is the disk number, so the one entry left is the stick.
  EXPECT_EQ(argument.elements()[0].elements()[3], ScriptValue::integer(1));
}

TEST(UsbDiskList, ADiskWhoseNumberCannotBeReadIsNeverATarget) {
  // Its partitions would be read through Harddisk0, and a job would wipe
  // PhysicalDrive0: the system disk.
  RawDisk internal = recordedDisk(0, "Internal SSD", 512);
  internal.layout = {mbrEntry(1, 0x07, 500)};
  RawDisk stick = recordedDisk(0, "USB Stick", 64, removable());
  // The stick was recorded with number 0 and then loses it, so it has no number that can be read
  // while still colliding with the internal disk.
  stick.deviceNumber.reset();
  stick.layout = {mbrEntry(1, 0x0C, 64)};
  const auto inventory = buildDiskInventoryFromRecords({stick, internal}, {});
  for (const auto& disk : inventory) EXPECT_FALSE(isUsbTarget(disk, {})) << toAnsi(disk.model);
  EXPECT_EQ(usbDiskListArgument(inventory, {}), ScriptValue::integer(0));
  ASSERT_EQ(inventory.size(), 1u) << "left out of the inventory: nothing may find it by a number it does not have";
  EXPECT_EQ(inventory[0].model, L"Internal SSD");
}

TEST(UsbDiskList, WhenEveryDiskIsProtectedNoneIsATarget) {
  RawDisk stick = recordedDisk(1, "USB Stick", 64, removable());
  const auto inventory = buildDiskInventoryFromRecords({stick}, {});
  ProtectedDisks protectedDisks;
  // protectEveryDisk overrides the removable flag, so not even the stick is offered.
  protectedDisks.protectEveryDisk();
  EXPECT_FALSE(isUsbTarget(inventory[0], protectedDisks));
  EXPECT_EQ(usbDiskListArgument(inventory, protectedDisks), ScriptValue::integer(0));
}

TEST(UsbDiskListRefresh, RebuildsSendsAndRunsTheAutoRunCheckAfterTheFirstRefreshOnly) {
  DiskList list;
  list.disks = machine();  // stale contents are replaced
  RecordingNotifier notifier;
  int builds = 0;
  int autoRunChecks = 0;
  int sentBeforeCheck = -1;
  // The builder appends one empty DiskInfo per build. A final size of 1 after two builds shows
  // that the stale four disks, and the first build's entry, were cleared each time.
  UsbDiskListRefresh refresh(
      list, notifier, [&](DiskInventory& disks) { ++builds; disks.push_back(DiskInfo{}); },
      [] { return ProtectedDisks{}; },
      [&] {
        ++autoRunChecks;
        // Stores how many page calls came before the check, so the order of send and check can be
        // verified.
        sentBeforeCheck = static_cast<int>(notifier.calls().size());
      });

  refresh.refresh();
  refresh.refresh();
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(list.disks.size(), 1u);
  EXPECT_EQ(autoRunChecks, 1);
  EXPECT_EQ(sentBeforeCheck, 1);  // the check follows the first RefreshUDiskInfo, even with no disk
  // An empty DiskInfo is no target, so each send carries integer 0.
  const RecordedCall expected{"RefreshUDiskInfo", {ScriptValue::integer(0)}};
  EXPECT_EQ(notifier.calls(), (std::vector<RecordedCall>{expected, expected}));
}

}  // namespace
}  // namespace velmora
