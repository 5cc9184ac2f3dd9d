// Finds the recovery images (WinRE) on this computer's partitions: .wim files
// below a "Recovery" folder at a partition's root, reached through the
// partition path so that partitions without a drive letter are seen too.
// Folder links are never followed.
#pragma once

#include <string>
#include <vector>

#include "common/script_value.h"
#include "disk/disk_inventory.h"

namespace velmora {

struct DirectoryEntry {
  std::wstring name;
  bool isDirectory = false;
  bool isLink = false;  // a folder link (junction, symbolic link): never followed
};

// Lists one folder, without "." and ".."; empty when it cannot be listed.
class DirectoryLister {
 public:
  virtual ~DirectoryLister() = default;
  virtual std::vector<DirectoryEntry> list(const std::wstring& folder) = 0;
};

struct RecoveryImage {
  std::wstring folder;  // the folder the file lies in
  std::wstring fileName;
  std::wstring fullPath() const { return folder + L"\\" + fileName; }
};

// Every recovery image, by disk, partition and listing order.
std::vector<RecoveryImage> scanRecoveryImages(const DiskInventory& disks, DirectoryLister& lister);

// GetRecoveryPE: the first image's full path, or undefined when there is none.
ScriptValue recoveryPeValue(const std::vector<RecoveryImage>& images);

// Lists folders with FindFirstFileW (wide names). Windows only.
DirectoryLister& systemDirectoryLister();

}  // namespace velmora
