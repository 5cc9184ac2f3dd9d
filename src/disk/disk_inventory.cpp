/*
 * Turns the raw disk and volume records of an inventory pass into a DiskInventory, and makes every
 * decision that needs no system call. Volume records become volume entries first. Each disk that
 * answered its hot-plug and number requests becomes a DiskInfo, whose partitions are built from
 * its layout and matched to those entries, and it is inserted by disk number. A merge then copies
 * each volume's mount path, free space, drive type and start sector onto the partition with the
 * same numbers. Volumes that lie on no listed disk go into a trailing group entry marked dynamic.
 */
#include <algorithm>
#include <cwchar>

#include "common/text.h"
#include "disk/disk_records.h"
#include "disk/partition_kinds.h"

namespace velmora {

namespace {

std::wstring trimmed(const std::wstring& text) {
  const auto isSpace = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f'; };
  std::size_t begin = 0, end = text.size();
  while (begin < end && isSpace(text[begin])) ++begin;
  while (end > begin && isSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// No product id gives an empty model. A descriptor whose product offset was zero gives the literal
// "(NULL)". Otherwise the model is the ANSI text, converted and trimmed.
std::wstring modelOf(const RawDisk& disk) {
  if (!disk.productId) return {};
  if (disk.productOffsetZero) return L"(NULL)";
  return trimmed(fromAnsi(*disk.productId));
}

bool isLdmEntry(const RawLayoutEntry& entry) {
  if (entry.style == PartitionStyle::Gpt) return isLdmGptType(entry.gptType);
  if (entry.style == PartitionStyle::Mbr) return entry.mbrType == kMbrPartitionLdm;
  return false;
}

// The mount path as a partition first records it: a drive root ends after
// its colon ("E:"); the merge later puts the full path back.
std::wstring shortMountPath(const std::wstring& mountPath) {
  // When a backslash follows the first two characters, only those two are kept: "E:\" becomes
  // "E:".
  if (mountPath.size() > 2 && mountPath[2] == L'\\') return mountPath.substr(0, 2);
  return mountPath;
}

PartitionInfo partitionEntry(const DiskInfo& disk, const RawLayoutEntry& entry,
                             const std::vector<PartitionInfo>& volumes) {
  PartitionInfo partition;
  if (entry.style == PartitionStyle::Gpt) {
    partition.typeText = gptTypeText(entry.gptType);
    // On GPT the boot flag marks the system partition type; on MBR it comes from the boot
    // indicator.
    partition.bootFlag = entry.gptType == kPartitionSystemGuid ? 1 : 0;
    partition.partitionType = entry.gptType;
  } else if (entry.style == PartitionStyle::Mbr) {
    partition.bootFlag = entry.bootIndicator ? 1 : 0;
  }
  partition.partitionStyle = entry.style;
  partition.size = entry.length;
  // Free space starts as the whole length; the merge replaces it with the volume's free bytes.
  partition.freeBytes = entry.length;
  // A dynamic disk's partitions carry -1 as their disk number, while the path below still uses the
  // real number.
  partition.diskNumber = disk.isDynamic() ? -1 : static_cast<std::int32_t>(disk.deviceNumber.diskNumber);
  partition.partitionNumber = static_cast<std::int32_t>(entry.partitionNumber);
  partition.path = partitionPath(disk.deviceNumber.diskNumber, entry.partitionNumber);
  partition.startSector = entry.startSector;
  // The link is looked up with the entry's disk number, which is -1 on a
  // dynamic disk: no such link exists there.
  partition.deviceText = disk.isDynamic() ? std::wstring() : entry.linkTarget;
  for (const auto& volume : volumes) {
    // When several volumes match, the last one's mount path and cluster size win.
    if (volume.diskNumber == partition.diskNumber && volume.partitionNumber == partition.partitionNumber) {
      partition.mountPath = shortMountPath(volume.mountPath);
      partition.clusterSize = volume.clusterSize;
    }
  }
  return partition;
}

DiskInfo diskEntry(const RawDisk& raw, const std::vector<PartitionInfo>& volumes) {
  DiskInfo disk;
  disk.hotplug = raw.hotplug;
  disk.deviceNumber = raw.deviceNumber.value_or(DeviceNumber{});
  disk.attributes = raw.attributes;
  disk.model = modelOf(raw);
  disk.size = raw.size;
  if (raw.layoutRead) {
    // The dynamic flag is set before any partition is built, because partitionEntry reads it to
    // choose the disk number and the device text.
    if (std::any_of(raw.layout.begin(), raw.layout.end(), isLdmEntry)) disk.flags |= kDynamicDiskFlag;
    for (const auto& entry : raw.layout) {
      // Layout slots with partition number 0 are not partitions and are skipped.
      if (entry.partitionNumber != 0) disk.partitions.push_back(partitionEntry(disk, entry, volumes));
    }
  }
  return disk;
}

void insertByDiskNumber(DiskInventory& inventory, DiskInfo disk) {
  // Inserting before the first larger number keeps the list ascending, and equal numbers keep
  // their arrival order: disks 0 and 2 followed by disk 1 end up as 0, 1, 2.
  const auto later = std::find_if(inventory.begin(), inventory.end(), [&](const DiskInfo& listed) {
    return listed.deviceNumber.diskNumber > disk.deviceNumber.diskNumber;
  });
  inventory.insert(later, std::move(disk));
}

}  // namespace

std::wstring partitionPath(std::int64_t diskNumber, std::int64_t partitionNumber) {
  // Disk 1 and partition 2 give "\\?\Harddisk1Partition2".
  return L"\\\\?\\Harddisk" + std::to_wstring(diskNumber) + L"Partition" + std::to_wstring(partitionNumber);
}

std::vector<PartitionInfo> volumeEntriesFromRecords(const std::vector<RawVolume>& volumes) {
  std::vector<PartitionInfo> entries;
  for (const auto& volume : volumes) {
    // CD-ROM volumes, and volumes whose device type is not a disk, are left out; volumes with no
    // device number are kept.
    if (volume.driveType == kDriveTypeCdrom) continue;
    if (volume.deviceNumber && volume.deviceNumber->deviceType != kFileDeviceDisk) continue;
    PartitionInfo entry;
    entry.path = volume.name;
    entry.deviceText = volume.label;
    entry.serialNumber = volume.serialNumber;
    entry.maximumComponentLength = volume.maximumComponentLength;
    entry.fileSystemFlags = volume.fileSystemFlags;
    entry.typeText = volume.fileSystem;
    entry.mountPath = toUpperText(volume.firstPathName);
    entry.driveType = volume.driveType;
    entry.freeBytesForCaller = volume.freeBytesForCaller;
    entry.size = volume.totalBytes;
    entry.freeBytes = volume.totalFreeBytes;
    // Start sector, cluster size and numbers come only from a volume that could be opened.
    // Otherwise its disk number stays -1, and it ends up in the group entry.
    if (volume.opened) {
      entry.startSector = volume.startSector;
      entry.clusterSize = volume.ntfsClusterSize;
      if (volume.deviceNumber) {
        entry.diskNumber = static_cast<std::int32_t>(volume.deviceNumber->diskNumber);
        entry.deviceType = static_cast<std::int32_t>(volume.deviceNumber->deviceType);
        entry.partitionNumber = static_cast<std::int32_t>(volume.deviceNumber->partitionNumber);
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

DiskInventory buildDiskInventoryFromRecords(const std::vector<RawDisk>& disks, const std::vector<RawVolume>& volumes) {
  // One volume listing serves every partition and the final merge.
  const std::vector<PartitionInfo> volumeEntries = volumeEntriesFromRecords(volumes);

  DiskInventory inventory;
  for (const auto& raw : disks) {
    if (!raw.hotplugAnswered) continue;
    // Why: without its number a disk cannot be told from disk 0; listed
    // with that default it could be chosen, and PhysicalDrive0 wiped.
    if (!raw.deviceNumber) continue;
    insertByDiskNumber(inventory, diskEntry(raw, volumeEntries));
  }

  DiskInfo group;
  group.flags = kDynamicDiskFlag;
  for (const auto& volume : volumeEntries) {
    const auto disk = std::find_if(inventory.begin(), inventory.end(), [&](const DiskInfo& listed) {
      // The sign test keeps a volume with disk number -1 from matching a disk numbered 0xFFFFFFFF
      // after the cast.
      return volume.diskNumber >= 0 && listed.deviceNumber.diskNumber == static_cast<std::uint32_t>(volume.diskNumber);
    });
    if (disk == inventory.end()) {
      group.partitions.push_back(volume);
      continue;
    }
    for (auto& partition : disk->partitions) {
      if (partition.partitionNumber != volume.partitionNumber) continue;
      // The full mount path, such as "E:\", replaces the short one recorded earlier.
      partition.mountPath = volume.mountPath;
      partition.freeBytes = volume.freeBytes;
      partition.driveType = volume.driveType;
      partition.startSector = volume.startSector;
      // An empty type text, which every MBR partition has here, takes the volume's file system
      // name; three-letter names such as "EFI" or "LDM" are kept.
      if (partition.typeText.size() < 3) partition.typeText = volume.typeText;
    }
  }
  // The group goes last, and only when some volume found no listed disk.
  if (!group.partitions.empty()) inventory.push_back(std::move(group));
  return inventory;
}

bool findVolumeByMountPath(const DiskInventory& inventory, const std::wstring& root, VolumeSpace& space) {
  for (const auto& disk : inventory) {
    for (const auto& partition : disk.partitions) {
      // Empty mount paths are skipped, so an empty root never matches a partition that has no
      // mount path.
      if (!partition.mountPath.empty() && equalsIgnoreCaseAscii(partition.mountPath, root)) {
        space = {partition.freeBytes, partition.size};
        return true;
      }
    }
  }
  return false;
}

}  // namespace velmora
