// The disks that hold the running system and the program itself. They are
// never offered as a target and never wiped, whatever hot-plug flags they
// report.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "disk/disk_inventory.h"
#include "disk/usb_disk_list.h"

namespace velmora {

// What the system answered about the volume that holds one folder.
struct RawPathVolume {
  std::wstring path;          // the folder asked about
  bool onLocalVolume = true;  // false: it lies on a network share, on no local disk
  // The disk of each extent of the volume; empty: the extent query failed.
  std::optional<std::vector<std::uint32_t>> extentDisks;
  // The volume's device number; empty: the query failed.
  std::optional<DeviceNumber> deviceNumber;
};

// The disks under the given folders' volumes: every extent's disk, else the
// device number's disk (nothing for a device that is not a disk, such as the
// RAM disk a PE runs from). A local volume for which neither query answered
// protects every disk, and the log says so: an empty answer there would let
// the system disk through.
ProtectedDisks protectedDisksFromRecords(const std::vector<RawPathVolume>& volumes);

// protectedDisksFromRecords for the system root and the program's folder.
// Windows only.
ProtectedDisks readProtectedDisks();

}  // namespace velmora
