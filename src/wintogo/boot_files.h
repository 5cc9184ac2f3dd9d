// Making the applied system bootable: the boot manager and its resources
// copied onto the FAT32 partition for BIOS and UEFI firmware, the two boot
// configuration stores built with `bcdedit`, and each store marked as a
// system store through a registry hive edit.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "console/console_runner.h"
#include "wintogo/wintogo_system.h"

namespace velmora {

// One row of the boot-file copy.
struct BootCopy {
  enum class How { kTree, kFile, kFileIntoNewFolder };
  std::wstring source;
  std::wstring destination;
  How how = How::kTree;
  int progress = 0;  // the step value reported after the row; 0: none
};

// The nine rows, in order, for the system on `letter` and the boot
// partition reached through `bootPartitionPath` ("\\?\HarddiskNPartition1").
std::vector<BootCopy> bootCopyRows(wchar_t letter, const std::wstring& bootPartitionPath);

// Copies one row with the file-tree operations; results are not examined.
void copyBootRow(WinToGoSystem& system, const BootCopy& row);

// "<boot partition>\Boot\BCD" and "<boot partition>\EFI\Microsoft\Boot\BCD".
std::wstring biosStorePath(const std::wstring& bootPartitionPath);
std::wstring uefiStorePath(const std::wstring& bootPartitionPath);

// A store is built in the UEFI variant when its path, upper-cased, holds
// "\EFI\" after the first character.
bool isUefiStore(const std::string& storePath);

// CreateBcdStore's results; the numbers are fixed.
enum BcdStoreResult : int {
  kBcdStoreBuilt = 0,
  kBcdStoreNoPrompt = 1,      // bcdedit did not come back to the prompt in time
  kBcdStoreNoIdentifier = 2,  // no {identifier} for a created entry
};

// Builds the store at `storePath` (narrow, like `bootDevicePath`) for the
// system on `letter`, with the boot manager on `bootDevicePath`. Opens and
// closes its own runner; logs nothing.
int CreateBcdStore(ConsoleRunnerFactory& runners, Clock& clock, const std::string& storePath, wchar_t letter,
                   const std::string& bootDevicePath);

// Marks the store as a system store: loads it as a hive named after the
// local time, sets Description\System = 1 (one retry), unloads it. False
// when the load failed or both writes did.
bool ChangeBCDSystem(BootStoreSystem& system, const std::string& storePath);

// The hive name "xsd_YYYYMMDD_hhmmss".
std::wstring bcdHiveName(const LocalTime& time);

}  // namespace velmora
