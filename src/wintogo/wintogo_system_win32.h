// The Windows To Go job's ties to the running system.
#pragma once

#include <functional>

#include "wintogo/wintogo_job.h"
#include "wintogo/wintogo_system.h"

namespace velmora {

// Files, drive letters, the disk inventory, profile files and the log copy
// on Windows. A test build hands in the disks of its described machine; its
// members are virtual so that it can replace more.
class Win32WinToGoSystem : public WinToGoSystem {
 public:
  using InventoryBuilder = std::function<void(DiskInventory&)>;
  using ProtectedDisksReader = std::function<ProtectedDisks()>;
  // Empty functions: the system's inventory pass and protected disks.
  explicit Win32WinToGoSystem(InventoryBuilder buildInventory = {}, ProtectedDisksReader protectedDisks = {})
      : m_buildInventory(std::move(buildInventory)), m_protectedDisks(std::move(protectedDisks)) {}

  std::wstring programFolder() override;
  int readProfileInt(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                     int fallback) override;
  void buildDiskInventory(DiskInventory& inventory) override;
  ProtectedDisks protectedDisks() override;
  std::vector<std::wstring> logicalDriveRoots() override;
  bool fileExists(const std::wstring& path) override;
  bool deleteFile(const std::wstring& path) override;
  bool ensureParentDirectory(const std::wstring& path) override;
  bool copyFileWithRetry(const std::wstring& source, const std::wstring& destination) override;
  void copyDirectoryTree(const std::wstring& source, const std::wstring& destination) override;
  void emptyDirectoryTree(const std::wstring& directory) override;
  void copyLogfile(const std::wstring& folder) override;
  void endProcessByName(const std::wstring& name) override;
  void debugOutput(const std::string& text) override;

 private:
  InventoryBuilder m_buildInventory;
  ProtectedDisksReader m_protectedDisks;
};

// The registry hive edit, privileges and redirection on Windows.
class Win32BootStoreSystem : public BootStoreSystem {
 public:
  unsigned nativeProcessorArchitecture() override;
  bool disableFsRedirection(void*& previous) override;
  bool revertFsRedirection(void* previous) override;
  void enableBackupRestorePrivileges() override;
  LocalTime localTime() override;
  long loadHive(const std::wstring& name, const std::wstring& file) override;
  long setDwordValue(const std::wstring& subkey, const std::wstring& valueName, std::uint32_t data) override;
  long unloadHive(const std::wstring& name) override;
};

WinToGoSystem& systemWinToGoSystem();
BootStoreSystem& systemBootStoreSystem();

}  // namespace velmora
