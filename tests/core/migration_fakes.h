// In-memory stand-ins for the migration tests: files and folders as sets of
// paths, INI files that remember the order of their writes, and a small
// described machine (a system disk and a USB stick).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "disk/disk_inventory.h"
#include "memory_profile_file.h"
#include "migration/migration_services.h"

namespace velmora::testing {

// One INI file kept by FakeMigrationFiles; writes are recorded in order.
struct FakeProfileData {
  // Holds the current values that the profile reads and writes.
  MemoryProfileFile values;
  // Every write in call order, as a key and value pair; the section is not kept.
  std::vector<std::pair<std::wstring, std::wstring>> writes;  // key, value
};

class FakeProfile final : public ProfileFile {
 public:
  // Refers to an entry kept in FakeMigrationFiles::profiles, so each profile opened on a path sees
  // the writes of earlier ones.
  explicit FakeProfile(FakeProfileData& data) : m_data(data) {}
  unsigned readInt(const std::wstring& section, const std::wstring& key, int fallback) override {
    return m_data.values.readInt(section, key, fallback);
  }
  std::wstring readString(const std::wstring& section, const std::wstring& key, const std::wstring& fallback,
                          std::size_t bufferChars) override {
    return m_data.values.readString(section, key, fallback, bufferChars);
  }
  // The write is recorded before it is passed on, so it appears in writes whatever the store
  // returns.
  bool writeString(const std::wstring& section, const std::wstring& key, const std::wstring& value) override {
    m_data.writes.emplace_back(key, value);
    return m_data.values.writeString(section, key, value);
  }

 private:
  FakeProfileData& m_data;
};

// Files are a map from path to content and folders a set of paths. Public fields choose the
// failures to produce and record the calls made.
class FakeMigrationFiles final : public MigrationFiles {
 public:
  std::wstring programFolder() override { return folder; }
  std::string programFileNameAnsi() override { return "Velmora.exe"; }
  std::wstring systemDirectory() override { return systemDir; }

  bool exists(const std::wstring& path) override { return isFile(path) || isDirectory(path); }
  bool isFile(const std::wstring& path) override { return files.count(path) != 0; }
  bool isDirectory(const std::wstring& path) override { return directories.count(path) != 0; }
  // Each attempt is recorded; the result is false when the folder was already there.
  bool createDirectory(const std::wstring& path) override {
    createdDirectories.push_back(path);
    return directories.insert(path).second;
  }
  // A nonzero createFileError is returned without creating anything; otherwise the file is created
  // empty, replacing any content it had.
  std::uint32_t createEmptyFile(const std::wstring& path) override {
    if (createFileError != 0) return createFileError;
    files[path] = "";
    return 0;
  }
  // Each attempt is recorded; the result says whether a file was removed.
  bool deleteFile(const std::wstring& path) override {
    deleted.push_back(path);
    return files.erase(path) != 0;
  }
  // The copy is recorded and onCopy is called before any check, so both see copies that fail. A
  // destination in failCopyTo returns 5, and a missing source returns 2. Only the source's forward
  // slashes become backslashes, so "D:/a.ini" finds "D:\a.ini".
  std::uint32_t copyFile(const std::wstring& source, const std::wstring& destination) override {
    copies.emplace_back(source, destination);
    if (onCopy) onCopy(source, destination);
    if (failCopyTo.count(destination)) return 5;
    std::wstring from = source;
    for (auto& c : from) {
      if (c == L'/') c = L'\\';
    }
    const auto found = files.find(from);
    if (found == files.end()) return 2;
    files[destination] = found->second;
    return 0;
  }
  // With openFails set, the result is error 5 with opened false and no file. Otherwise chunks are
  // taken until writableChunks have been written, then error 112, and the file keeps what was
  // written: with writableChunks 2 and three chunks, the first two are kept.
  WriteResult writeNewFile(const std::wstring& path, const std::vector<std::string>& chunks) override {
    WriteResult result;
    if (openFails) {
      result.error = 5;
      return result;
    }
    result.opened = true;
    std::string content;
    for (const auto& chunk : chunks) {
      if (result.chunksWritten == writableChunks) {
        result.error = 112;
        break;
      }
      content += chunk;
      ++result.chunksWritten;
    }
    files[path] = content;
    return result;
  }
  // Always succeeds and only records the path.
  bool ensureParentDirectory(const std::wstring& path) override {
    ensured.push_back(path);
    return true;
  }
  // Only records the pair; no files or folders are copied.
  void copyDirectoryTree(const std::wstring& source, const std::wstring& destination) override {
    treeCopies.emplace_back(source, destination);
  }
  void removeDirectoryTree(const std::string& path) override { removedTrees.push_back(path); }
  // onFindLetter, when set, takes the place of freeLetter.
  wchar_t findFreeDriveLetter() override { return onFindLetter ? onFindLetter() : freeLetter; }
  // The map creates an empty entry for a new path, and std::map entries keep their address, so the
  // returned profile stays bound to that entry.
  std::unique_ptr<ProfileFile> openProfile(const std::wstring& path) override {
    return std::make_unique<FakeProfile>(profiles[path]);
  }
  void copyLog(const std::wstring& destination) override { logCopies.push_back(destination); }

  std::wstring folder = L"D:\\Velmora";
  std::wstring systemDir = L"C:\\WINDOWS\\system32";
  std::map<std::wstring, std::string> files;
  std::set<std::wstring> directories;
  std::map<std::wstring, FakeProfileData> profiles;
  std::uint32_t createFileError = 0;
  bool openFails = false;
  // High enough that ordinary writes complete.
  std::size_t writableChunks = 99;
  wchar_t freeLetter = L'F';
  std::function<wchar_t()> onFindLetter;
  std::function<void(const std::wstring&, const std::wstring&)> onCopy;
  std::set<std::wstring> failCopyTo;

  // The fields from here on only record calls, in the order they were made.
  std::vector<std::wstring> createdDirectories;
  std::vector<std::wstring> deleted;
  std::vector<std::pair<std::wstring, std::wstring>> copies;
  std::vector<std::pair<std::wstring, std::wstring>> treeCopies;
  std::vector<std::wstring> ensured;
  std::vector<std::string> removedTrees;
  std::vector<std::wstring> logCopies;
};

inline PartitionInfo describedPartition(std::int32_t disk, std::int32_t number, std::wstring mountPath,
                                        std::uint64_t size, std::uint64_t freeBytes) {
  // Every described partition has the NTFS type text; its other fields stay at their defaults.
  PartitionInfo partition;
  partition.diskNumber = disk;
  partition.partitionNumber = number;
  partition.mountPath = std::move(mountPath);
  partition.size = size;
  partition.freeBytes = freeBytes;
  partition.typeText = L"NTFS";
  return partition;
}

inline DiskInfo describedDisk(std::uint32_t number, std::wstring model, std::uint64_t size, bool removable,
                              std::vector<PartitionInfo> partitions) {
  DiskInfo disk;
  disk.deviceNumber.diskNumber = number;
  disk.model = std::move(model);
  disk.size = size;
  // Only mediaRemovable is set in the hotplug data.
  disk.hotplug.mediaRemovable = removable ? 1 : 0;
  disk.partitions = std::move(partitions);
  return disk;
}

constexpr std::uint64_t kGiB = 1073741824ULL;

// Disk 0: the system disk ("Internal SSD": an EFI partition and C:\);
// disk 1: a 16 GiB USB stick ("USB Stick", E:\).
inline DiskInventory describedMachine() {
  // The EFI partition is 100 MiB, has no mount path and has zero free bytes; only disk 1 is
  // removable.
  return {
      describedDisk(0, L"Internal SSD", 500 * kGiB, false,
                    {describedPartition(0, 1, L"", 100 * 1048576ULL, 0),
                     describedPartition(0, 2, L"C:\\", 400 * kGiB, 150 * kGiB)}),
      describedDisk(1, L"USB Stick", 16 * kGiB, true, {describedPartition(1, 1, L"E:\\", 16 * kGiB, 15 * kGiB)}),
  };
}

}  // namespace velmora::testing
