// What the system reports about disks and volumes, as read by the Windows
// half of the inventory pass, before any of the program's rules are applied.
// Tests build these records by hand to describe a machine.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "disk/disk_inventory.h"

namespace velmora {

struct RawLayoutEntry {
  PartitionStyle style = PartitionStyle::Mbr;
  std::uint64_t startingOffset = 0;
  std::uint64_t length = 0;
  std::uint32_t partitionNumber = 0;  // 0: an empty MBR slot or an extended container
  std::uint8_t mbrType = 0;
  bool bootIndicator = false;
  Guid gptType{};
  // Read through the partition's own path; 0 when it cannot be opened.
  std::uint64_t startSector = 0;
  // Target of "\??\Harddisk<disk number>Partition<n>"; empty when unreadable.
  std::wstring linkTarget;
};

struct RawDisk {
  bool hotplugAnswered = true;  // false: the hot-plug request failed, the disk is left out
  HotplugInfo hotplug;
  // Empty: the request failed; the disk is then left out of the inventory.
  std::optional<DeviceNumber> deviceNumber;
  DiskAttributes attributes;
  // The device descriptor's product text: empty optional when the query
  // failed; productOffsetZero when the descriptor has no product text.
  std::optional<std::string> productId;
  bool productOffsetZero = false;
  std::uint64_t size = 0;
  bool layoutRead = false;
  std::vector<RawLayoutEntry> layout;
};

struct RawVolume {
  std::wstring name;  // "\\?\Volume{...}\"
  std::wstring label;
  std::uint32_t serialNumber = 0;
  std::uint32_t maximumComponentLength = 0;
  std::uint32_t fileSystemFlags = 0;
  std::wstring fileSystem;
  std::wstring firstPathName;  // as the system spells it; empty when none
  std::int32_t driveType = 0;
  std::uint64_t freeBytesForCaller = 0;
  std::uint64_t totalBytes = 0;
  std::uint64_t totalFreeBytes = 0;
  bool opened = false;                       // the volume device could be opened
  std::optional<DeviceNumber> deviceNumber;  // empty: not opened, or the request failed
  std::uint64_t startSector = 0;
  std::int32_t ntfsClusterSize = 0;  // 0: not NTFS, or the request failed
};

inline constexpr std::int32_t kDriveTypeCdrom = 5;
inline constexpr std::uint32_t kFileDeviceDisk = 7;

// The volume entries of a volume listing: CD/DVD volumes and volumes on
// devices other than disks left out.
std::vector<PartitionInfo> volumeEntriesFromRecords(const std::vector<RawVolume>& volumes);

// The inventory of the recorded machine, disks in enumeration order.
DiskInventory buildDiskInventoryFromRecords(const std::vector<RawDisk>& disks, const std::vector<RawVolume>& volumes);

}  // namespace velmora
