// The system capture (ThreadCaptureSystem), run inside the PE that the PE
// builder made: it gives letters to hidden partitions, finds the source
// system again by its marker file, disk model and partition number, captures
// it with DISM into wtmsystem.wim on the lettered partition with the most
// free space (never on the target USB disk), and hands that image to the
// Windows To Go job with the delete-image flag. The page hears
// MakeWinToGoProce(4, ...) up to MakeWinToGoProce(3, 40), or
// GetPartitionWimFinish(code).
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
#include "migration/migration_services.h"

namespace velmora {

// GetPartitionWimFinish codes.
enum CaptureFailCode : int {
  kCaptureNothingFound = 1,
  kCaptureBadPartitionNumber = 3,
  kCaptureFailed = 9,
};

inline constexpr wchar_t kCaptureImageName[] = L"wtmsystem.wim";
// Hidden partitions larger than this get a letter.
inline constexpr std::uint64_t kHiddenPartitionMinimumBytes = 1073741824;

struct CaptureServices {
  DiskList& diskList;
  Notifier& notifier;
  StopRequests& stops;
  ConsoleRunnerFactory& runners;
  MigrationFiles& files;
  InstallSource& installSource;
  Clock& clock;
  // Gives partition `partition` of disk `disk` a free drive letter; the
  // letter, or 0 when none was given.
  std::function<wchar_t(std::int64_t disk, std::int64_t partition)> assignPartitionLetter;
  // One whole disk list refresh on the calling thread: it returns once the
  // list is rebuilt and the page has it.
  std::function<void()> refreshDiskList;
  // Hands over to the Windows To Go job with [image path, edition
  // position, disk, delete-image flag]; it may run the job on this thread.
  std::function<void(std::vector<std::wstring>)> startMakeWinToGo;
};

// The progress shown for DISM's percent p: ((p * 75 / 100) + 5) * 40 / 100.
int captureProgressPercent(int p);

// The percent of the first complete progress bar ("[====25.0%====]") in
// `reply`, which is then dropped up to and including its ']'. -1 when no
// complete bar is there (the reply is left as it was).
int takeProgressBar(std::wstring& reply);

// The whole worker on the calling thread. Never throws.
void ThreadCaptureSystem(const CaptureServices& services);

}  // namespace velmora
