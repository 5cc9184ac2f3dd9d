// The simulated machine of the test build: a description file (machine.ini)
// that stands for the disks a real system would report. The simulated
// program builds its disk inventory from it, and the diskpart double writes
// its changes back into it, so the inventory's next pass sees them.
//
//   [machine]
//   name=VELMORA-SIM          the computer name diskpart's banner shows
//   disks=0,1                 the disk numbers present
//   nextVolume=3              the number the next new volume gets
//   [disk.1]
//   model=SanDisk Ultra
//   size=30752636928          bytes
//   mediaRemovable=1          the three hot-plug flags (0 or 1)
//   mediaHotplug=0
//   deviceHotplug=0
//   holdsSystem=0             1: holds the running system or the program
//   partitions=1
//   [disk.1.partition.1]
//   fileSystem=FAT32
//   size=30751588352
//   free=30000000000
//   letter=E                  empty: no drive letter
//   active=0
//   volume=2                  its device is \Device\HarddiskVolume2
//
// Each partition of a disk that does not hold the system stands for the
// folder disk<N>\part<M> beside the description; its letter and its
// \\?\Harddisk<N>Partition<M> path lead there (tests/simulation/machine.mjs).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk_records.h"
#include "disk/usb_disk_list.h"

namespace velmora::simulation {

struct SimulatedPartition {
  std::uint32_t number = 0;
  std::string fileSystem;  // "NTFS", "FAT32", ...; empty when not formatted
  std::uint64_t size = 0;
  std::uint64_t freeBytes = 0;
  char letter = 0;  // 'C'..'Z', or 0
  bool active = false;
  std::uint32_t volume = 0;
};

struct SimulatedDisk {
  std::uint32_t number = 0;
  std::string model;
  std::uint64_t size = 0;
  bool mediaRemovable = false;
  bool mediaHotplug = false;
  bool deviceHotplug = false;
  bool holdsSystem = false;
  std::vector<SimulatedPartition> partitions;

  SimulatedPartition* partition(std::uint32_t number);
};

struct MachineDescription {
  std::string name = "VELMORA-SIM";
  std::uint32_t nextVolume = 1;
  std::vector<SimulatedDisk> disks;

  SimulatedDisk* disk(std::uint32_t number);
};

// The description in a file's text; keys it does not know are ignored, and
// missing ones keep their defaults. Empty when the text has no [machine].
std::optional<MachineDescription> parseMachineDescription(std::string_view text);
// The text of a description, in the format above.
std::string formatMachineDescription(const MachineDescription& machine);

// The records the system's inventory pass would read on this machine.
void simulatedRecords(const MachineDescription& machine, std::vector<RawDisk>& disks, std::vector<RawVolume>& volumes);
// The disk inventory of the machine, by the program's own rules.
DiskInventory simulatedInventory(const MachineDescription& machine);
// The disks that hold the system or the program.
ProtectedDisks simulatedProtectedDisks(const MachineDescription& machine);

// "disk<N>\part<M>": the partition's folder, relative to the description's.
std::wstring partitionFolderName(std::uint32_t disk, std::uint32_t partition);

}  // namespace velmora::simulation
