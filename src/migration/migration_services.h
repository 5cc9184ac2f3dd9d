// The calls into the system that the migration workers (the PE builder, the
// auto-run configuration and the system capture) make, so that tests can
// stand in for files, folders and the imaging library. The program hands in
// the Windows implementations (migration_system_win32.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/profile_file.h"

namespace velmora {

class MigrationFiles {
 public:
  virtual ~MigrationFiles() = default;

  // The folder of the running program, without a final '\'.
  virtual std::wstring programFolder() = 0;
  // The program's own file name (the module path after its last '\'), in
  // the ANSI code page.
  virtual std::string programFileNameAnsi() = 0;
  // The system directory (such as C:\Windows\system32); empty when unreadable.
  virtual std::wstring systemDirectory() = 0;

  virtual bool exists(const std::wstring& path) = 0;
  virtual bool isFile(const std::wstring& path) = 0;
  virtual bool isDirectory(const std::wstring& path) = 0;
  // One level; false when it cannot be made (or exists already).
  virtual bool createDirectory(const std::wstring& path) = 0;
  // Creates the file empty, truncating an existing one: 0, or the system's error code.
  virtual std::uint32_t createEmptyFile(const std::wstring& path) = 0;
  virtual bool deleteFile(const std::wstring& path) = 0;
  // Copies one file over `destination`: 0, or the system's error code.
  virtual std::uint32_t copyFile(const std::wstring& source, const std::wstring& destination) = 0;

  // What a write of a new file achieved.
  struct WriteResult {
    bool opened = false;
    std::size_t chunksWritten = 0;
    std::uint32_t error = 0;  // the system's error code of the step that failed
  };
  // Replaces `path` by a new file holding the chunks in order, each written
  // with one write (a read-only or hidden file in the way is made normal and
  // deleted first). Stops at the first failure.
  virtual WriteResult writeNewFile(const std::wstring& path, const std::vector<std::string>& chunks) = 0;

  // The file-tree operations of the shared files room.
  virtual bool ensureParentDirectory(const std::wstring& path) = 0;
  virtual void copyDirectoryTree(const std::wstring& source, const std::wstring& destination) = 0;
  // Deletes the folder and everything below it, walking narrow (ANSI) names,
  // and logs what it cannot delete.
  virtual void removeDirectoryTree(const std::string& folder) = 0;

  // The first drive letter from C to Z not in use, or 0.
  virtual wchar_t findFreeDriveLetter() = 0;
  // The INI file at `path`, read and written through the profile functions.
  virtual std::unique_ptr<ProfileFile> openProfile(const std::wstring& path) = 0;
  // Copies the program log into `folder` (ending in '\').
  virtual void copyLog(const std::wstring& folder) = 0;
};

// The three calls of the system's imaging library the PE builder uses to
// throw away a mounted image. The library is loaded when first needed; when it
// is missing, getting the handle fails.
class WimImaging {
 public:
  using Handle = void*;
  virtual ~WimImaging() = default;
  // WIMGetMountedImageHandle for the mount folder; false with the system's
  // error code when it fails.
  virtual bool getMountedImageHandle(const std::wstring& mountPath, Handle& wimHandle, Handle& imageHandle,
                                     std::uint32_t& error) = 0;
  // WIMUnmountImageHandle without committing; false with the error code.
  virtual bool unmountImageHandle(Handle imageHandle, std::uint32_t& error) = 0;
  virtual void closeHandle(Handle handle) = 0;
};

}  // namespace velmora
