// Preparing the target disk with `diskpart`: the two-partition MBR layout
// (a 200 MB FAT32 boot partition, marked active, and an NTFS partition for
// the system, which gets the first free drive letter), the drive-letter
// chooser, and giving a letter to a partition that has none.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "console/console_runner.h"

namespace velmora {

// What the diskpart dialogues need.
struct DiskToolServices {
  ConsoleRunnerFactory& runners;
  Clock& clock;
  // FindFreeDriveLetter, or a stand-in.
  std::function<wchar_t()> freeDriveLetter;
  // The job's stop request; may be empty. A stop seen while diskpart works
  // ends diskpart and everything under its `cmd` at once.
  std::function<bool()> stopRequested;
};

// FormatWinToGoDisk's results; the numbers are fixed, never renumber them.
enum FormatResult : int {
  kFormatDone = 0,
  kFormatNoPrompt = 1,             // diskpart gave no prompt after it was started
  kFormatNotDiskpart = 2,          // the answer to starting it was not diskpart's
  kFormatPartitioningTimeout = 5,  // no prompt after the partitioning commands
  kFormatNtfsTimeout = 8,          // no prompt after the NTFS format
  kFormatNoFreeLetter = 9,
  kFormatAssignTimeout = 10,  // no prompt after the letter assignment
  kFormatRescanTimeout = 11,  // the final rescan did not report completion
  kFormatStopped = 12,        // the job was stopped: diskpart was ended where it stood
};

// Disks of this many MiB (2 TiB) or more get an NTFS partition of a fixed size.
inline constexpr std::uint64_t kLargeDiskMiB = 0x200000;
inline constexpr long long kLargeDiskSystemPartitionMB = 0x1ffc00;

// The first letter from C to Z that no root in `roots` uses (case folded),
// upper case; 0 when all are used. A and B are never returned.
wchar_t firstFreeDriveLetter(const std::vector<std::wstring>& roots);

// firstFreeDriveLetter over the system's drive list. Windows only.
wchar_t FindFreeDriveLetter();

// The eight partitioning commands, in order, each ending in "\n".
std::vector<std::string> partitioningCommands(std::uint32_t diskNumber, std::uint64_t diskSizeMiB);

// Wipes disk `diskNumber` and lays out its two partitions. `diskSizeMiB` is
// the disk's size in bytes shifted right by 20. `letter` receives the NTFS
// partition's letter as soon as it is chosen (0 when none was free).
// Returns a FormatResult; the runner is closed on every way out.
int FormatWinToGoDisk(const DiskToolServices& services, std::uint32_t diskNumber, std::uint64_t diskSizeMiB,
                      wchar_t& letter);

// Gives partition `partitionNumber` of disk `diskNumber` the first free
// letter. `letter` receives it as one character (empty when none was free).
// True when diskpart finished its rescan without an error text.
bool AssignPartitionLetter(const DiskToolServices& services, std::uint32_t diskNumber, std::uint32_t partitionNumber,
                           std::wstring& letter);

}  // namespace velmora
