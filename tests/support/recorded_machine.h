// Builders for recorded machines: raw disk and volume records as the Windows
// half of the inventory pass would read them.
#pragma once

#include <string>

#include "disk/disk_records.h"
#include "disk/partition_kinds.h"

namespace velmora::testing {

// Builds a disk whose layout counts as read, with the given product id, size and hotplug data; the
// device number puts `number` in its second field with a first field of 7, the same value
// recordedVolume uses for its device numbers.
inline RawDisk recordedDisk(std::uint32_t number, const char* product, std::uint64_t size,
                            HotplugInfo hotplug = {}) {
  RawDisk disk;
  disk.hotplug = hotplug;
  disk.deviceNumber = DeviceNumber{7, number, 0};
  disk.productId = product;
  disk.size = size;
  disk.layoutRead = true;
  return disk;
}

// The two hotplug presets differ only in their second and fourth fields; the values pass into
// RawDisk unchanged.
inline HotplugInfo removable() { return HotplugInfo{8, 1, 0, 0, 0}; }
inline HotplugInfo deviceHotplug() { return HotplugInfo{8, 0, 0, 1, 0}; }

// Sets only the GPT fields, leaving the MBR type and boot indicator at their defaults; the link
// target is empty unless given.
inline RawLayoutEntry gptEntry(std::uint32_t number, const Guid& type, std::uint64_t length,
                               std::wstring link = {}) {
  RawLayoutEntry entry;
  entry.style = PartitionStyle::Gpt;
  entry.partitionNumber = number;
  entry.gptType = type;
  entry.length = length;
  entry.linkTarget = std::move(link);
  return entry;
}

// Sets only the MBR fields, leaving the GPT type at its default; the boot indicator is off unless
// asked for.
inline RawLayoutEntry mbrEntry(std::uint32_t number, std::uint8_t type, std::uint64_t length, bool boot = false,
                               std::wstring link = {}) {
  RawLayoutEntry entry;
  entry.style = PartitionStyle::Mbr;
  entry.partitionNumber = number;
  entry.mbrType = type;
  entry.length = length;
  entry.bootIndicator = boot;
  entry.linkTarget = std::move(link);
  return entry;
}

// A volume on partition `partition` of disk `disk`, opened and answered.
inline RawVolume recordedVolume(std::wstring name, std::uint32_t disk, std::uint32_t partition, std::wstring fileSystem,
                                std::wstring path, std::uint64_t total = 1000, std::uint64_t free = 400) {
  // The volume is marked opened, with fixed drive type and start sector; the free byte count fills
  // both the total-free and the caller-free fields, so by default 400 of 1000 bytes are free for
  // both.
  RawVolume volume;
  volume.name = std::move(name);
  volume.fileSystem = std::move(fileSystem);
  volume.firstPathName = std::move(path);
  volume.driveType = 2;
  volume.totalBytes = total;
  volume.totalFreeBytes = free;
  volume.freeBytesForCaller = free;
  volume.opened = true;
  volume.deviceNumber = DeviceNumber{7, disk, partition};
  volume.startSector = 2048;
  return volume;
}

}  // namespace velmora::testing
