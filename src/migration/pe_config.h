// The hand-over between the two halves of moving this system to USB: the
// configuration file ZAZadedez.ini that the PE builder writes into the PE
// image (SetConfig), the empty marker file it leaves on the system partition,
// and the readers inside the PE: CheckPEAutoRun (which starts the capture)
// and GetSourcePath (where the source system is now).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/notifier.h"
#include "common/profile_file.h"
#include "common/script_value.h"
#include "disk/disk_inventory.h"
#include "migration/migration_services.h"

namespace velmora {

inline constexpr wchar_t kAutoRunSection[] = L"DerIzEvevav";
inline constexpr wchar_t kAutoRunFileName[] = L"ZAZadedez.ini";
inline constexpr wchar_t kProductFolderName[] = L"Velmora";
inline constexpr wchar_t kSystemMarkerName[] = L"WinToGoSystemPath.ini";
// Characters read of a text key.
inline constexpr std::size_t kAutoRunTextChars = 260;

// SetConfig's results.
enum SetConfigResult : int {
  kSetConfigDone = 0,
  kSetConfigNoSystemRoot = 1,
  kSetConfigNoUsbDisk = 2,
  kSetConfigNoSystemPartition = 3,
};

// The keys as the readers see them, defaults filled in.
struct AutoRunSettings {
  int autoRun = 0;
  std::wstring sourceDiskType;
  int sourcePartitionNumber = -1;
  std::wstring usbDiskType;
};

// "<program folder>\ZAZadedez.ini"
std::wstring autoRunFilePath(const std::wstring& programFolder);

// The system directory in upper case, cut just before its first "WINDOWS":
// C:\Windows\system32 gives C:\. Empty when there is no "WINDOWS" in it.
std::wstring systemRootOf(const std::wstring& systemDirectory);

// "<root>ProgramData\Velmora\": the product folder of a system; the root is a
// mount path ending in '\'.
std::wstring productDataFolder(const std::wstring& root);
// "<root>ProgramData\Velmora\WinToGoSystemPath.ini"
std::wstring systemMarkerPath(const std::wstring& root);

// Records the running system and the target disk `diskNumber` in the
// configuration file `config`, and leaves the marker file on the system
// partition. Writes all four keys or none; returns a SetConfigResult.
int SetConfig(const DiskInventory& disks, std::int64_t diskNumber, ProfileFile& config, MigrationFiles& files);

AutoRunSettings readAutoRunSettings(ProfileFile& config);

// AutoRunInfo's argument: [Auto, sourceDiskType, sourcePartitionNumber, USBDiskType].
ScriptValue autoRunInfoArgument(const AutoRunSettings& settings);

// Reads the configuration beside the program, tells the page (AutoRunInfo)
// and, when Auto is set, calls `startCapture`. A failure of the page function
// is logged.
void CheckPEAutoRun(ProfileFile& config, Notifier& notifier, const std::function<void()>& startCapture);

// The mount path of the source partition: on a disk whose model is
// sourceDiskType, the partition numbered sourcePartitionNumber whose system
// holds the marker file; the last such one in list order. Empty when none.
std::wstring GetSourcePath(const DiskInventory& disks, ProfileFile& config, MigrationFiles& files);

}  // namespace velmora
