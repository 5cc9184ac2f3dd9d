/*
 * Keeps the hand-over between the normal system and the PE. SetConfig finds the running system's
 * root from the system directory, the target disk's model and the partition mounted at that root.
 * It then leaves an empty marker file in that partition's product folder and writes four keys into
 * the configuration. readAutoRunSettings reads those keys back with defaults. CheckPEAutoRun
 * reports them to the page and starts the capture when Auto is nonzero. GetSourcePath finds the
 * source partition again by disk model, partition number and marker, so SetConfig must have run on
 * the source system before either reader finds anything.
 */
#include "migration/pe_config.h"

#include "common/text.h"
#include "log/program_log.h"

namespace velmora {

namespace {

constexpr wchar_t kAutoKey[] = L"Auto";
constexpr wchar_t kSourceDiskTypeKey[] = L"sourceDiskType";
constexpr wchar_t kSourcePartitionNumberKey[] = L"sourcePartitionNumber";
constexpr wchar_t kUsbDiskTypeKey[] = L"USBDiskType";

}  // namespace

std::wstring autoRunFilePath(const std::wstring& programFolder) { return programFolder + L"\\" + kAutoRunFileName; }

// The directory is upper-cased so that any spelling of "Windows" matches, and the returned root is
// upper case too: "c:\windows\system32" gives "C:\".
std::wstring systemRootOf(const std::wstring& systemDirectory) {
  const std::wstring upper = toUpperText(systemDirectory);
  const auto windows = upper.find(L"WINDOWS");
  return windows == std::wstring::npos ? std::wstring() : upper.substr(0, windows);
}

std::wstring productDataFolder(const std::wstring& root) {
  return root + L"ProgramData\\" + kProductFolderName + L"\\";
}

std::wstring systemMarkerPath(const std::wstring& root) { return productDataFolder(root) + kSystemMarkerName; }

int SetConfig(const DiskInventory& disks, std::int64_t diskNumber, ProfileFile& config, MigrationFiles& files) {
  const std::wstring root = systemRootOf(files.systemDirectory());
  if (root.empty()) return kSetConfigNoSystemRoot;

  std::wstring usbModel;
  // Only a disk that has this number and reports hotplug is accepted, and the first one found
  // gives the model; a fixed disk with that number ends with kSetConfigNoUsbDisk.
  for (const auto& disk : disks) {
    if (disk.deviceNumber.diskNumber == diskNumber && disk.reportsHotplug()) {
      usbModel = disk.model;
      break;
    }
  }
  if (usbModel.empty()) return kSetConfigNoUsbDisk;

  const DiskInfo* sourceDisk = nullptr;
  const PartitionInfo* source = nullptr;
  for (const auto& disk : disks) {
    for (const auto& partition : disk.partitions) {
      // An exact text comparison with the upper-cased root, so a partition is found only when its
      // mount path is written the same way, such as "C:\".
      if (partition.mountPath == root) {
        sourceDisk = &disk;
        source = &partition;
        break;
      }
    }
    if (source) break;
  }
  if (!source) return kSetConfigNoSystemPartition;

  std::wstring folder = productDataFolder(root);
  // Drops the trailing '\', so the folder is tested and created as "<root>ProgramData\Velmora"; a
  // failed createDirectory shows up as the marker error below.
  folder.pop_back();
  if (!files.isDirectory(folder)) files.createDirectory(folder);
  // The marker is made before any key is written: the configuration never names a system that
  // GetSourcePath could not confirm by its marker.
  const std::uint32_t error = files.createEmptyFile(systemMarkerPath(root));
  if (error != 0) {
    logDebug("create system path file error: %d \n", static_cast<int>(error));
    return kSetConfigNoSystemPartition;
  }

  // Auto "1" is what makes CheckPEAutoRun call startCapture inside the PE.
  config.writeString(kAutoRunSection, kAutoKey, L"1");
  config.writeString(kAutoRunSection, kSourceDiskTypeKey, sourceDisk->model);
  config.writeString(kAutoRunSection, kSourcePartitionNumberKey, std::to_wstring(source->partitionNumber));
  config.writeString(kAutoRunSection, kUsbDiskTypeKey, usbModel);
  return kSetConfigDone;
}

AutoRunSettings readAutoRunSettings(ProfileFile& config) {
  AutoRunSettings settings;
  // A missing file or key gives Auto 0 and partition number -1, so nothing starts automatically.
  settings.autoRun = static_cast<int>(config.readInt(kAutoRunSection, kAutoKey, 0));
  settings.sourceDiskType = config.readString(kAutoRunSection, kSourceDiskTypeKey, L"", kAutoRunTextChars);
  settings.sourcePartitionNumber = static_cast<int>(config.readInt(kAutoRunSection, kSourcePartitionNumberKey, -1));
  settings.usbDiskType = config.readString(kAutoRunSection, kUsbDiskTypeKey, L"", kAutoRunTextChars);
  return settings;
}

ScriptValue autoRunInfoArgument(const AutoRunSettings& settings) {
  return ScriptValue::array({ScriptValue::integer(settings.autoRun), ScriptValue::string(settings.sourceDiskType),
                             ScriptValue::integer(settings.sourcePartitionNumber),
                             ScriptValue::string(settings.usbDiskType)});
}

void CheckPEAutoRun(ProfileFile& config, Notifier& notifier, const std::function<void()>& startCapture) {
  const AutoRunSettings settings = readAutoRunSettings(config);
  // A failing page function is only logged; the capture below still starts when Auto is set.
  try {
    notifier.callScript("AutoRunInfo", {autoRunInfoArgument(settings)});
  } catch (const ScriptError& error) {
    logDebug("AutoRunInfo failed: %s", error.what());
  }
  const std::string line = "CheckPEAutoRun iAuto=" + std::to_string(settings.autoRun) +
                           " strSourceDiskType=" + toAnsi(settings.sourceDiskType) +
                           " iSourcePartitionNumber=" + std::to_string(settings.sourcePartitionNumber) +
                           " strUSBDiskType=" + toAnsi(settings.usbDiskType);
  logDebug("%s", line.c_str());
  if (settings.autoRun != 0) {
    logDebug("----------------AutoRuningPE----------------------");
    if (startCapture) startCapture();
  }
}

std::wstring GetSourcePath(const DiskInventory& disks, ProfileFile& config, MigrationFiles& files) {
  const AutoRunSettings settings = readAutoRunSettings(config);
  std::wstring result;
  for (const auto& disk : disks) {
    // Disks are matched by model text alone, so several disks of one model are all searched and
    // the marker file decides between them.
    if (disk.model != settings.sourceDiskType) continue;
    for (const auto& partition : disk.partitions) {
      // Why: an empty mount path would test a marker relative to the current
      // folder, which says nothing about this partition.
      if (partition.partitionNumber != settings.sourcePartitionNumber || partition.mountPath.empty()) continue;
      if (files.exists(systemMarkerPath(partition.mountPath))) {
        result = partition.mountPath;
        break;  // the next disk may still match: the last match wins
      }
    }
  }
  return result;
}

}  // namespace velmora
