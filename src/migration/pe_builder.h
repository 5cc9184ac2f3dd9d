// The PE builder (ThreadMakePE): what MakePE starts. It wipes the target USB
// disk and makes one active FAT32 partition with diskpart (FormatPeDisk),
// mounts a copy of the PE image with DISM, puts the program's tool folder, the
// auto-run configuration and a launcher file (Winpeshl.ini) that starts the
// program into it, commits it and puts the boot media files and the image
// (\sources\boot.wim) onto the disk. The page hears MakePeProc(percent) and
// ends with MakePeProc(100) or exactly one MakePeFail(code).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/notifier.h"
#include "common/stop_requests.h"
#include "console/console_runner.h"
#include "disk/usb_disk_list.h"
#include "migration/migration_services.h"

namespace velmora {

// MakePeFail codes.
enum MakePeFailCode : int {
  kMakePeStopped = 1,
  kMakePeBadTarget = 2,
  kMakePeCopyFailed = 3,
  kMakePeFormatFailed = 4,
  kMakePeMountFailed = 5,
  kMakePeLauncherFailed = 6,
  kMakePeCommitRetried = 7,
  kMakePeCommitFailed = 8,
};

// FormatPeDisk results.
enum FormatPeDiskResult : int {
  kFormatPeDone = 0,
  kFormatPeNoPrompt = 1,
  kFormatPeWrongPrompt = 2,
  kFormatPeNoLetter = 4,
  kFormatPeFormatSilent = 6,
  kFormatPeRescanUnfinished = 8,
};

// The PE partition is never larger than this.
inline constexpr std::uint64_t kPePartitionLimitMiB = 30720;
// Smallest target disk.
inline constexpr std::uint64_t kPeMinimumDiskBytes = 209715200;

struct PeBuilderServices {
  DiskList& diskList;
  Notifier& notifier;
  StopRequests& stops;
  ConsoleRunnerFactory& runners;
  MigrationFiles& files;
  WimImaging& wim;
  Clock& clock;
  // Builds the machine's disk inventory into an empty list.
  std::function<void(DiskInventory&)> buildInventory;
  // The disks of the running system and of the program, never a target.
  std::function<ProtectedDisks()> protectedDisks;
};

// Wipes disk `diskNumber` (of `sizeMiB` MiB) with diskpart and makes one
// active FAT32 partition of at most 30720 MiB with a free drive letter, stored
// in `letter` as soon as it is chosen. Returns a FormatPeDiskResult.
int FormatPeDisk(ConsoleRunnerFactory& runners, MigrationFiles& files, Clock& clock, std::int64_t diskNumber,
                 std::uint64_t sizeMiB, wchar_t& letter);

// Writes the PE's launcher file: "[LaunchApp]" and the line that starts the
// program from the Tools folder of the PE's system drive. True when all of it
// was written.
bool SetAutoRunInPE(MigrationFiles& files, const std::wstring& launcherPath);

// The whole job on the calling thread, for [PE image path, disk number as
// decimal text]. Never throws.
void ThreadMakePE(const PeBuilderServices& services, std::vector<std::wstring> arguments);

// The MakePE row's work: ThreadMakePE on a detached thread of its own.
void startMakePE(PeBuilderServices services, std::vector<std::wstring> arguments);

}  // namespace velmora
