#include "disk/system_disks.h"

#include "common/text.h"
#include "disk/disk_records.h"
#include "log/program_log.h"

namespace velmora {

// Turns the volume answers for the protected folders into the set of disks to hold back. A folder
// on a network share adds nothing.
ProtectedDisks protectedDisksFromRecords(const std::vector<RawPathVolume>& volumes) {
  ProtectedDisks disks;
  for (const auto& volume : volumes) {
    if (!volume.onLocalVolume) continue;
    // The extent list comes first, because a volume may span several disks. The device number
    // gives only one disk.
    if (volume.extentDisks) {
      for (auto number : *volume.extentDisks) disks.insert(number);
    } else if (volume.deviceNumber) {
      if (volume.deviceNumber->deviceType == kFileDeviceDisk) disks.insert(volume.deviceNumber->diskNumber);
    } else {
      logDebug("protected disks: cannot tell which disk holds %s: no disk is offered as a target",
               toAnsi(volume.path).c_str());
      disks.protectEveryDisk();
    }
  }
  return disks;
}

}  // namespace velmora
