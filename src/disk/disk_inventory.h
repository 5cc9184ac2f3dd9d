// The machine's storage as the program sees it: every present disk with its
// hot-plug flags, number, model and size, and its partitions joined with the
// mounted volumes. Built by an inventory pass that only reads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

using Guid = std::array<std::uint8_t, 16>;

struct HotplugInfo {
  std::uint32_t size = 0;
  std::uint8_t mediaRemovable = 0;
  std::uint8_t mediaHotplug = 0;
  std::uint8_t deviceHotplug = 0;
  std::uint8_t writeCacheEnableOverride = 0;
};

struct DeviceNumber {
  std::uint32_t deviceType = 0;
  std::uint32_t diskNumber = 0;
  std::uint32_t partitionNumber = 0;
};

struct DiskAttributes {
  std::uint32_t version = 0;
  std::uint32_t reserved = 0;
  std::uint64_t attributes = 0;
};

enum class PartitionStyle : std::int32_t { Mbr = 0, Gpt = 1, Raw = 2 };

// A partition of a disk (a partition entry) or a mounted volume (a volume
// entry, found in the group entry of volumes that lie on no listed disk).
struct PartitionInfo {
  std::wstring path;        // "\\?\HarddiskNPartitionM", or the volume name "\\?\Volume{...}\"
  std::wstring deviceText;  // link target "\Device\HarddiskVolumeK", or the volume label
  std::uint32_t serialNumber = 0;
  std::uint32_t maximumComponentLength = 0;
  std::uint32_t fileSystemFlags = 0;
  std::wstring typeText;   // "LDM", "EFI", "MSR", "RECOVERY", else the file system name
  std::wstring mountPath;  // upper case, such as "E:\"; empty without a letter or mount point
  std::uint64_t freeBytesForCaller = 0;
  std::uint64_t size = 0;
  std::uint64_t freeBytes = 0;
  std::int32_t diskNumber = -1;
  std::int32_t deviceType = 0;
  std::int32_t partitionNumber = 0;
  std::uint64_t startSector = 0;
  std::int32_t clusterSize = 0;
  PartitionStyle partitionStyle = PartitionStyle::Mbr;
  std::uint8_t bootFlag = 0;
  Guid partitionType{};
  std::int32_t driveType = 0;
};

inline constexpr std::uint32_t kDynamicDiskFlag = 1;

struct DiskInfo {
  HotplugInfo hotplug;
  DeviceNumber deviceNumber;
  DiskAttributes attributes;
  std::uint32_t flags = 0;  // kDynamicDiskFlag: has an LDM partition, or is the group entry
  std::wstring model;
  std::uint64_t size = 0;
  std::vector<PartitionInfo> partitions;

  bool isDynamic() const { return (flags & kDynamicDiskFlag) != 0; }
  bool reportsHotplug() const {
    return hotplug.deviceHotplug != 0 || hotplug.mediaHotplug != 0 || hotplug.mediaRemovable != 0;
  }
};

// Disks ascending by disk number, then at most one group entry holding the
// volumes found on no listed disk.
using DiskInventory = std::vector<DiskInfo>;

// Appends the disks of this machine to `inventory` (callers empty it first).
// Failures only shrink what is found: a disk that does not answer its
// hot-plug or its number request is left out. Windows only.
void buildDiskInventory(DiskInventory& inventory);

struct VolumeSpace {
  std::uint64_t freeBytes = 0;
  std::uint64_t size = 0;
};

// The first partition, in disk and partition order, whose mount path equals
// `root` ignoring case (such as "C:\"); false when none does.
bool findVolumeByMountPath(const DiskInventory& inventory, const std::wstring& root, VolumeSpace& space);

// "\\?\Harddisk%dPartition%d"
std::wstring partitionPath(std::int64_t diskNumber, std::int64_t partitionNumber);

}  // namespace velmora
