// The install info worker (InstallInfoThread): what GetInstallName starts.
// It finds the install images of the chosen source, extracting them from an
// ISO file with Console.exe when needed, lists the editions of each with
// wimlib-imagex.exe, and tells the page: InstallFileInfo with the images and
// editions, or FindInstallFileFail with a code. Every run ends with exactly
// one of them (a FindInstallFileFail(1) may come before InstallFileInfo).
//
// Wiring the GetInstallName row (the shell owns the objects named here, and
// they outlive every worker):
//
//   InstallInfoServices services = systemInstallInfoServices(installSource, diskList, notifier);
//   workers.getInstallName = [services](const std::wstring& path) { startInstallInfo(services, path); };
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/notifier.h"
#include "console/console_runner.h"
#include "disk/usb_disk_list.h"
#include "files/file_tree.h"
#include "image/install_source.h"

namespace velmora {

// The calls into the system the worker makes, so that tests can stand in.
class InstallInfoSystem {
 public:
  virtual ~InstallInfoSystem() = default;
  // The folder holding the program, Console.exe and wimlib-imagex.exe, without a trailing '\'.
  virtual std::wstring programFolder() = 0;
  // The user's temporary path, ending in '\'.
  virtual std::wstring tempPath() = 0;
  // The size of a file in bytes; 0 when it is not found.
  virtual std::uint64_t fileSize(const std::wstring& path) = 0;
  // Every file below `folder`, at any depth; nothing for a missing folder.
  virtual std::vector<FileEntry> listFilesRecursive(const std::wstring& folder) = 0;
  virtual bool deleteFile(const std::wstring& path) = 0;
  // Ends a leftover process of that (lower-case) executable name.
  virtual void endProcess(const std::wstring& name) = 0;
};

struct InstallInfoServices {
  InstallSource& source;
  DiskList& diskList;
  Notifier& notifier;
  ConsoleRunnerFactory& runners;
  InstallInfoSystem& system;
  Clock& clock;
};

// The GetInstallName row: keeps `path` as the install source (lower case,
// '/' turned into '\') and starts InstallInfoThread for it on a detached
// thread. Returns at once; the row answers the page with the integer 0.
void startInstallInfo(const InstallInfoServices& services, const std::wstring& path);

// The same job on the calling thread (a job gate's worker thread): keeps the
// install source, then runs InstallInfoThread. Never throws.
void runInstallInfo(const InstallInfoServices& services, const std::wstring& path);

// The whole worker on the calling thread, for the source `installPath`
// (already normalised). Never throws.
void InstallInfoThread(const InstallInfoServices& services, const std::wstring& installPath);

}  // namespace velmora
