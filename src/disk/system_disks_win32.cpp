/*
 * Asks Windows which disks hold the Windows folder and the program's folder, and turns the answers
 * into protected disks. Each folder is resolved to its volume root, then to its volume GUID name,
 * and that volume device is opened without data access. The device is queried for its disk extents
 * and its device number, and an answer left empty by a failed step is handled by
 * protectedDisksFromRecords.
 */
#include <windows.h>
#include <winioctl.h>

#include <vector>

#include "common/handle_win32.h"
#include "common/paths.h"
#include "disk/system_disks.h"

namespace velmora {

namespace {

// "\\server\share\": a network share, unlike "\\?\" and "\\.\" device paths.
bool isUncRoot(const std::wstring& root) {
  // A root of two characters or fewer, or a "\\?\" or "\\.\" prefix, does not count as a share.
  return root.size() > 2 && root[0] == L'\\' && root[1] == L'\\' && root[2] != L'?' && root[2] != L'.';
}

RawPathVolume readPathVolume(const std::wstring& path) {
  RawPathVolume volume;
  volume.path = path;
  wchar_t root[MAX_PATH + 1] = {};
  wchar_t name[MAX_PATH + 1] = {};
  // A path whose volume cannot be found keeps both answers empty.
  if (!GetVolumePathNameW(path.c_str(), root, MAX_PATH)) return volume;
  // A root that has no volume name is counted as a network share only when it looks like
  // "\\server\share\". Any other root stays local with both answers empty, which later protects
  // every disk.
  if (!GetVolumeNameForVolumeMountPointW(root, name, MAX_PATH)) {
    volume.onLocalVolume = !isUncRoot(root);
    return volume;
  }
  std::wstring device = name;
  // Windows opens the volume's root folder, not the volume device, when the name keeps its
  // trailing backslash.
  if (!device.empty() && device.back() == L'\\') device.pop_back();
  // No data access is needed for the queries below.
  UniqueFileHandle handle(
      CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!handle) return volume;

  // Room for 32 extents. The loop below never reads past the 32nd, even if the count reported is
  // larger.
  std::vector<unsigned char> buffer(sizeof(VOLUME_DISK_EXTENTS) + 31 * sizeof(DISK_EXTENT));
  DWORD returned = 0;
  if (DeviceIoControl(handle.get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buffer.data(),
                      static_cast<DWORD>(buffer.size()), &returned, nullptr)) {
    const auto* extents = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(buffer.data());
    std::vector<std::uint32_t> disks;
    for (DWORD i = 0; i < extents->NumberOfDiskExtents && i < 32; ++i) disks.push_back(extents->Extents[i].DiskNumber);
    volume.extentDisks = std::move(disks);
  }
  STORAGE_DEVICE_NUMBER number = {};
  if (DeviceIoControl(handle.get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &returned,
                      nullptr)) {
    volume.deviceNumber = DeviceNumber{number.DeviceType, number.DeviceNumber, number.PartitionNumber};
  }
  return volume;
}

}  // namespace

ProtectedDisks readProtectedDisks() {
  std::vector<RawPathVolume> volumes;
  wchar_t windows[MAX_PATH + 1] = {};
  if (GetWindowsDirectoryW(windows, MAX_PATH)) {
    volumes.push_back(readPathVolume(windows));
  } else {
    // When the Windows folder cannot be found, a record is added that is local and has no answers,
    // so every disk is protected instead of none.
    volumes.push_back(RawPathVolume{L"the Windows folder", true, std::nullopt, std::nullopt});
  }
  volumes.push_back(readPathVolume(programFolder()));
  return protectedDisksFromRecords(volumes);
}

}  // namespace velmora
