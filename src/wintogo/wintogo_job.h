// The Windows To Go job (ThreadMakeWinToGo): checks the chosen disk, wipes
// and partitions it, applies one edition of the image, copies the boot
// files, builds and marks both boot stores, and tells the page its progress
// (MakeWinToGoProce) and its one result (MakeWinToGoFinish), with its steps in
// words, the apply's speed and time left, and a summary beside them
// (JobStep, JobRate, JobSlowDisk, JobSummary: progress/job_report.h).
//
// Wiring the MakeWinToGo row (the shell owns every object named here, and
// they outlive every worker):
//
//   WinToGoServices services{notifier, stopRequests(), diskList, installSource, systemConsoleRunners(),
//                            systemClock(), systemWinToGoSystem(), systemBootStoreSystem(), getSourcePath};
//   rows.makeWinToGo = [services](std::vector<std::wstring> arguments) {
//     startMakeWinToGo(services, std::move(arguments));
//   };
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/notifier.h"
#include "common/stop_requests.h"
#include "console/console_runner.h"
#include "disk/usb_disk_list.h"
#include "image/install_source.h"
#include "wintogo/wintogo_system.h"

namespace velmora {

// MakeWinToGoFinish codes; the page knows them by these numbers.
enum MakeWinToGoFinishCode : int {
  kFinishSuccess = 0,
  kFinishUseStop = 1,
  kFinishDiskTooSmall = 2,    // also: the disk is not listed
  kFinishDiskCannotFind = 3,  // not removable or hot-plug, or a disk that is never a target
  kFinishFormatFail = 4,
  kFinishBurnFail = 5,  // the apply failed, or the image could not be found
  kFinishChangeBcdFail = 6,
  kFinishChangeSysflagFail = 7,
};

// Disks smaller than this (200 MiB) are refused.
inline constexpr std::uint64_t kMinimumDiskBytes = 209715200;

struct WinToGoServices {
  Notifier& notifier;
  StopRequests& stops;
  DiskList& diskList;
  InstallSource& installSource;
  ConsoleRunnerFactory& runners;
  Clock& clock;
  WinToGoSystem& system;
  BootStoreSystem& bootStore;
  // GetSourcePath: the root of the captured source system (such as "D:\"),
  // asked only in dismMode. Empty function: no source system.
  std::function<std::wstring()> sourcePath;
};

// The scratch folder for DISM: "zidScartchDir\" under the mounted partition
// with the most free bytes on any disk other than `diskNumber` (the first
// of equals), else "zidScartchDir\" alone.
std::wstring chooseScratchDirectory(const DiskInventory& disks, std::int32_t diskNumber);

// The worker on the calling thread. `arguments` are [image path, edition
// position, disk number, delete-image flag], numbers as decimal text. Ends
// with exactly one MakeWinToGoFinish; never throws.
void ThreadMakeWinToGo(const WinToGoServices& services, std::vector<std::wstring> arguments);

// The MakeWinToGo row: starts ThreadMakeWinToGo on a detached thread and
// returns at once.
void startMakeWinToGo(const WinToGoServices& services, std::vector<std::wstring> arguments);

}  // namespace velmora
