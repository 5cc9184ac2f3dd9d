// The install info worker's ties to the running system.
#pragma once

#include "image/install_info.h"

namespace velmora {

// The system calls: the program's own folder, GetTempPathW, FindFirstFileW
// for sizes, the file-tree listing, DeleteFileW and KillProcessByName.
InstallInfoSystem& systemInstallInfoSystem();

// Everything the worker needs, with the system's runners, calls and clock;
// the three records are the main window's.
InstallInfoServices systemInstallInfoServices(InstallSource& source, DiskList& diskList, Notifier& notifier);

}  // namespace velmora
