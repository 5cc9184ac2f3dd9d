// The calls into the system the Windows To Go job makes, behind two seams:
// WinToGoSystem (files, drive letters, the disk inventory, profile files,
// the log copy) and BootStoreSystem (the registry hive edit of the boot
// stores, token privileges and file-system redirection). The program hands
// in the Windows ones (wintogo_system_win32.h); tests and the simulated
// machine hand in their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/disk_inventory.h"
#include "disk/usb_disk_list.h"
#include "log/log_line.h"

namespace velmora {

class WinToGoSystem {
 public:
  virtual ~WinToGoSystem() = default;

  // The folder holding the program and wimlib-imagex.exe, without a final '\'.
  virtual std::wstring programFolder() = 0;
  // A key of an INI file as a number; `fallback` when it is missing.
  virtual int readProfileInt(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                             int fallback) = 0;

  // Fills `inventory` (given empty) with the disks of this machine.
  virtual void buildDiskInventory(DiskInventory& inventory) = 0;
  // The disks holding the running system and the program: never a target.
  virtual ProtectedDisks protectedDisks() = 0;
  // The roots of the drives in use ("C:\", "e:\", ...), as the system lists them.
  virtual std::vector<std::wstring> logicalDriveRoots() = 0;

  virtual bool fileExists(const std::wstring& path) = 0;
  virtual bool deleteFile(const std::wstring& path) = 0;
  // The file-tree operations (files/file_tree.h).
  virtual bool ensureParentDirectory(const std::wstring& path) = 0;
  virtual bool copyFileWithRetry(const std::wstring& source, const std::wstring& destination) = 0;
  virtual void copyDirectoryTree(const std::wstring& source, const std::wstring& destination) = 0;
  virtual void emptyDirectoryTree(const std::wstring& directory) = 0;

  // Copies the program log into `folder` (which ends in '\').
  virtual void copyLogfile(const std::wstring& folder) = 0;
  // Ends a leftover process whose executable name contains `name` (lower case).
  virtual void endProcessByName(const std::wstring& name) = 0;
  // Text for an attached debugger.
  virtual void debugOutput(const std::string& text) = 0;
};

// GetNativeSystemInfo's value for x64.
inline constexpr unsigned kProcessorArchitectureAmd64 = 9;

class BootStoreSystem {
 public:
  virtual ~BootStoreSystem() = default;

  virtual unsigned nativeProcessorArchitecture() = 0;
  // Turns file-system redirection off for this thread. False when the
  // system has no such switch; `previous` is what revertFsRedirection takes.
  virtual bool disableFsRedirection(void*& previous) = 0;
  virtual bool revertFsRedirection(void* previous) = 0;
  // Enables the debug, backup and restore privileges of the process token,
  // in one adjustment; failures are ignored.
  virtual void enableBackupRestorePrivileges() = 0;
  virtual LocalTime localTime() = 0;

  // The registry calls on HKEY_LOCAL_MACHINE; each returns the system's
  // error code, 0 on success.
  virtual long loadHive(const std::wstring& name, const std::wstring& file) = 0;
  virtual long setDwordValue(const std::wstring& subkey, const std::wstring& valueName, std::uint32_t data) = 0;
  virtual long unloadHive(const std::wstring& name) = 0;
};

}  // namespace velmora
