/*
 * Reads and writes the INI-style text that describes a simulated machine, and turns it into the
 * raw disk and volume records that the inventory code consumes. parseMachineDescription reads
 * [machine], then one [disk.N] section for each number in disks=, then one [disk.N.partition.M]
 * section for each number in that disk's partitions=. formatMachineDescription writes the same
 * layout back. simulatedRecords lays the partitions out back to back and gives each one with a
 * nonzero volume number a matching volume record. simulatedInventory and simulatedProtectedDisks
 * build further views from the same description.
 */
#include "machine_description.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>

#include "common/text.h"

namespace velmora::simulation {

namespace {

constexpr std::uint8_t kMbrNtfs = 0x07;
constexpr std::uint8_t kMbrFat32Lba = 0x0C;
constexpr std::uint64_t kSectorSize = 512;
constexpr std::int32_t kDriveRemovable = 2;
constexpr std::int32_t kDriveFixed = 3;

using Section = std::map<std::string, std::string>;

std::string trimmed(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Section names and keys are lowercased and values are only trimmed. A repeated key keeps its last
// value. Lines before the first section, lines without '=', and lines starting with ';' or '#' are
// dropped.
std::map<std::string, Section> sectionsOf(std::string_view text) {
  std::map<std::string, Section> sections;
  Section* current = nullptr;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    line = trimmed(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      // The pointer into the map stays valid while later sections are inserted, because std::map
      // never moves its nodes.
      current = &sections[lower(trimmed(line.substr(1, line.size() - 2)))];
      continue;
    }
    const auto equals = line.find('=');
    if (current && equals != std::string::npos) {
      (*current)[lower(trimmed(line.substr(0, equals)))] = trimmed(line.substr(equals + 1));
    }
  }
  return sections;
}

std::string value(const Section& section, const char* key) {
  const auto found = section.find(key);
  return found == section.end() ? std::string() : found->second;
}

// An absent or empty key gives `fallback`. Text that is not a number gives 0 through strtoull.
std::uint64_t number(const Section& section, const char* key, std::uint64_t fallback = 0) {
  const std::string text = value(section, key);
  if (text.empty()) return fallback;
  return std::strtoull(text.c_str(), nullptr, 10);
}

bool flag(const Section& section, const char* key) { return number(section, key) != 0; }

// Blank items are skipped, so "1, ,3" gives {1, 3}. A non-numeric item becomes 0.
std::vector<std::uint32_t> numberList(const std::string& text) {
  std::vector<std::uint32_t> numbers;
  std::istringstream items(text);
  for (std::string item; std::getline(items, item, ',');) {
    item = trimmed(item);
    if (!item.empty()) numbers.push_back(static_cast<std::uint32_t>(std::strtoul(item.c_str(), nullptr, 10)));
  }
  return numbers;
}

std::string joined(const std::vector<std::uint32_t>& numbers) {
  std::string text;
  for (const auto n : numbers) text += (text.empty() ? "" : ",") + std::to_string(n);
  return text;
}

// Puts the volume number in the last twelve hex digits of the GUID path, so volume 10 ends in
// "-00000000000a}\". Every volume of a machine therefore gets its own name.
std::wstring volumeName(std::uint32_t volume) {
  wchar_t name[64];
  std::swprintf(name, 64, L"\\\\?\\Volume{5e1a0000-0000-4000-8000-%012x}\\", volume);
  return name;
}

}  // namespace

// Returns the first match, or null. The pointer refers into `partitions` and is no longer valid
// once that vector grows.
SimulatedPartition* SimulatedDisk::partition(std::uint32_t wanted) {
  for (auto& entry : partitions) {
    if (entry.number == wanted) return &entry;
  }
  return nullptr;
}

SimulatedDisk* MachineDescription::disk(std::uint32_t wanted) {
  for (auto& entry : disks) {
    if (entry.number == wanted) return &entry;
  }
  return nullptr;
}

// Without a [machine] section the text is rejected. A disk or partition listed but with no section
// of its own is still built, with empty text and zero numbers, from the empty `none` section.
std::optional<MachineDescription> parseMachineDescription(std::string_view text) {
  const auto sections = sectionsOf(text);
  const auto machineSection = sections.find("machine");
  if (machineSection == sections.end()) return std::nullopt;
  const Section none;
  const auto section = [&](const std::string& name) -> const Section& {
    const auto found = sections.find(name);
    return found == sections.end() ? none : found->second;
  };

  MachineDescription machine;
  // An empty name= leaves the default name of MachineDescription in place.
  if (const auto name = value(machineSection->second, "name"); !name.empty()) machine.name = name;
  // An absent nextvolume= starts at 1.
  machine.nextVolume = static_cast<std::uint32_t>(number(machineSection->second, "nextvolume", 1));
  for (const auto diskNumber : numberList(value(machineSection->second, "disks"))) {
    const std::string prefix = "disk." + std::to_string(diskNumber);
    const Section& entry = section(prefix);
    SimulatedDisk disk;
    disk.number = diskNumber;
    disk.model = value(entry, "model");
    disk.size = number(entry, "size");
    disk.mediaRemovable = flag(entry, "mediaremovable");
    disk.mediaHotplug = flag(entry, "mediahotplug");
    disk.deviceHotplug = flag(entry, "devicehotplug");
    disk.holdsSystem = flag(entry, "holdssystem");
    for (const auto partitionNumber : numberList(value(entry, "partitions"))) {
      const Section& part = section(prefix + ".partition." + std::to_string(partitionNumber));
      SimulatedPartition partition;
      partition.number = partitionNumber;
      partition.fileSystem = value(part, "filesystem");
      partition.size = number(part, "size");
      partition.freeBytes = number(part, "free");
      const std::string letter = value(part, "letter");
      if (!letter.empty() && std::isalpha(static_cast<unsigned char>(letter[0]))) {
        partition.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
      }
      partition.active = flag(part, "active");
      partition.volume = static_cast<std::uint32_t>(number(part, "volume"));
      // Keeps nextVolume above every volume in use: with nextVolume=1 and volumes 3 and 7 it ends
      // at 8. A partition with volume 0 only raises it to 1.
      machine.nextVolume = std::max(machine.nextVolume, partition.volume + 1);
      disk.partitions.push_back(partition);
    }
    machine.disks.push_back(std::move(disk));
  }
  return machine;
}

// The camel-case keys written here read back correctly because sectionsOf lowercases keys. The
// flags stream as 0 or 1, which flag reads back. A partition without a letter writes an empty
// letter=, which parsing leaves unset.
std::string formatMachineDescription(const MachineDescription& machine) {
  std::ostringstream text;
  std::vector<std::uint32_t> diskNumbers;
  for (const auto& disk : machine.disks) diskNumbers.push_back(disk.number);
  text << "[machine]\r\nname=" << machine.name << "\r\ndisks=" << joined(diskNumbers)
       << "\r\nnextVolume=" << machine.nextVolume << "\r\n";
  for (const auto& disk : machine.disks) {
    std::vector<std::uint32_t> partitionNumbers;
    for (const auto& partition : disk.partitions) partitionNumbers.push_back(partition.number);
    text << "\r\n[disk." << disk.number << "]\r\nmodel=" << disk.model << "\r\nsize=" << disk.size
         << "\r\nmediaRemovable=" << disk.mediaRemovable << "\r\nmediaHotplug=" << disk.mediaHotplug
         << "\r\ndeviceHotplug=" << disk.deviceHotplug << "\r\nholdsSystem=" << disk.holdsSystem
         << "\r\npartitions=" << joined(partitionNumbers) << "\r\n";
    for (const auto& partition : disk.partitions) {
      text << "[disk." << disk.number << ".partition." << partition.number << "]\r\nfileSystem=" << partition.fileSystem
           << "\r\nsize=" << partition.size << "\r\nfree=" << partition.freeBytes
           << "\r\nletter=" << (partition.letter ? std::string(1, partition.letter) : std::string())
           << "\r\nactive=" << partition.active << "\r\nvolume=" << partition.volume << "\r\n";
    }
  }
  return text.str();
}

// Appends to `disks` and `volumes` without clearing them first.
void simulatedRecords(const MachineDescription& machine, std::vector<RawDisk>& disks, std::vector<RawVolume>& volumes) {
  for (const auto& disk : machine.disks) {
    RawDisk raw;
    raw.hotplug =
        HotplugInfo{8, static_cast<std::uint8_t>(disk.mediaRemovable), static_cast<std::uint8_t>(disk.mediaHotplug),
                    static_cast<std::uint8_t>(disk.deviceHotplug), 0};
    raw.deviceNumber = DeviceNumber{kFileDeviceDisk, disk.number, 0};
    raw.productId = disk.model;
    raw.size = disk.size;
    raw.layoutRead = true;
    // Partitions follow each other from 1 MiB on, in number order.
    std::uint64_t offset = 1 << 20;
    for (const auto& partition : disk.partitions) {
      RawLayoutEntry entry;
      entry.style = PartitionStyle::Mbr;
      entry.startingOffset = offset;
      entry.length = partition.size;
      entry.partitionNumber = partition.number;
      // The comparison is exact, so any file system other than "NTFS", in any case, gets the FAT32
      // LBA type.
      entry.mbrType = partition.fileSystem == "NTFS" ? kMbrNtfs : kMbrFat32Lba;
      entry.bootIndicator = partition.active;
      entry.startSector = offset / kSectorSize;
      // Volume 0 means the partition has no volume: it gets no link target here and no volume
      // record below.
      if (partition.volume != 0) entry.linkTarget = L"\\Device\\HarddiskVolume" + std::to_wstring(partition.volume);
      raw.layout.push_back(entry);

      if (partition.volume != 0) {
        RawVolume volume;
        volume.name = volumeName(partition.volume);
        // The serial number comes from the volume number, so each volume has its own serial.
        volume.serialNumber = 0x5e1a0000u + partition.volume;
        volume.maximumComponentLength = 255;
        volume.fileSystem = fromAnsi(partition.fileSystem);
        // A letter 'E' becomes the mount path "E:\". A partition without a letter has no first
        // path name.
        if (partition.letter) volume.firstPathName = std::wstring(1, static_cast<wchar_t>(partition.letter)) + L":\\";
        // Every volume on a disk marked holdsSystem reports as fixed, and volumes on any other
        // disk report as removable.
        volume.driveType = disk.holdsSystem ? kDriveFixed : kDriveRemovable;
        volume.totalBytes = partition.size;
        volume.totalFreeBytes = partition.freeBytes;
        volume.freeBytesForCaller = partition.freeBytes;
        volume.opened = true;
        volume.deviceNumber = DeviceNumber{kFileDeviceDisk, disk.number, partition.number};
        // Uses the same start sector as the layout entry above, which ties the volume to its
        // partition.
        volume.startSector = offset / kSectorSize;
        volume.ntfsClusterSize = partition.fileSystem == "NTFS" ? 4096 : 0;
        volumes.push_back(volume);
      }
      offset += partition.size;
    }
    disks.push_back(std::move(raw));
  }
}

// Builds fresh record lists, so repeated calls do not pile up entries.
DiskInventory simulatedInventory(const MachineDescription& machine) {
  std::vector<RawDisk> disks;
  std::vector<RawVolume> volumes;
  simulatedRecords(machine, disks, volumes);
  return buildDiskInventoryFromRecords(disks, volumes);
}

// Collects the numbers of the disks marked holdsSystem.
ProtectedDisks simulatedProtectedDisks(const MachineDescription& machine) {
  ProtectedDisks disks;
  for (const auto& disk : machine.disks) {
    if (disk.holdsSystem) disks.insert(disk.number);
  }
  return disks;
}

// Disk 1, partition 2 gives "disk1\part2".
std::wstring partitionFolderName(std::uint32_t disk, std::uint32_t partition) {
  return L"disk" + std::to_wstring(disk) + L"\\part" + std::to_wstring(partition);
}

}  // namespace velmora::simulation
