#include <windows.h>
#include <winioctl.h>

#include <vector>

#include "common/handle_win32.h"
#include "common/paths.h"
#include "disk/system_disks.h"
#include "log/program_log.h"

namespace velmora {

namespace {

void addDisksUnder(const std::wstring& path, ProtectedDisks& disks) {
  wchar_t root[MAX_PATH + 1] = {};
  wchar_t volume[MAX_PATH + 1] = {};
  if (!GetVolumePathNameW(path.c_str(), root, MAX_PATH)) return;
  if (!GetVolumeNameForVolumeMountPointW(root, volume, MAX_PATH)) return;
  std::wstring device = volume;
  if (!device.empty() && device.back() == L'\\') device.pop_back();
  // No data access is needed for the queries below.
  UniqueFileHandle handle(
      CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!handle) return;

  std::vector<unsigned char> buffer(sizeof(VOLUME_DISK_EXTENTS) + 31 * sizeof(DISK_EXTENT));
  DWORD returned = 0;
  if (DeviceIoControl(handle.get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buffer.data(),
                      static_cast<DWORD>(buffer.size()), &returned, nullptr)) {
    const auto* extents = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(buffer.data());
    for (DWORD i = 0; i < extents->NumberOfDiskExtents && i < 32; ++i) disks.insert(extents->Extents[i].DiskNumber);
    return;
  }
  STORAGE_DEVICE_NUMBER number = {};
  if (DeviceIoControl(handle.get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &returned,
                      nullptr) &&
      number.DeviceType == FILE_DEVICE_DISK) {
    disks.insert(number.DeviceNumber);
  }
}

}  // namespace

ProtectedDisks readProtectedDisks() {
  ProtectedDisks disks;
  wchar_t windows[MAX_PATH + 1] = {};
  if (GetWindowsDirectoryW(windows, MAX_PATH)) addDisksUnder(windows, disks);
  addDisksUnder(programFolder(), disks);
  return disks;
}

}  // namespace velmora
