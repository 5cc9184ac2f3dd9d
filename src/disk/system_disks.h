// The disks that hold the running system and the program itself. They are
// never offered as a target and never wiped, whatever hot-plug flags they
// report.
#pragma once

#include "disk/usb_disk_list.h"

namespace velmora {

// Disk numbers under the volume of the system root and of the program's
// folder (every disk a spanned volume lies on). Windows only; empty when
// nothing can be read (a RAM disk, as inside a PE, lies on no disk).
ProtectedDisks readProtectedDisks();

}  // namespace velmora
