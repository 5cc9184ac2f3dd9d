// The Windows half of the inventory pass: SetupAPI enumerates the disk
// interfaces, storage and disk requests read each disk, the volume functions
// list the volumes. Everything here opens devices for reading only and turns
// the answers into raw records; the rules live in disk_inventory.cpp.
#include <windows.h>
#include <setupapi.h>
#include <winioctl.h>
#include <winternl.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "common/handle_win32.h"
#include "common/proc_address_win32.h"
#include "disk/disk_records.h"

namespace velmora {

namespace {

// {53F56307-B6BF-11D0-94F2-00A0C91EFB8B}
const GUID kDiskInterfaceGuid = {0x53f56307, 0xb6bf, 0x11d0, {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};

constexpr DWORD kGetDiskAttributes = 0x700F0;  // IOCTL_DISK_GET_DISK_ATTRIBUTES
// The layout request starts with this many bytes and grows by kLayoutBufferStep each time the
// buffer proves too small.
constexpr DWORD kLayoutBufferStart = 0x3900;
constexpr DWORD kLayoutBufferStep = 14400;

// Owns a SetupAPI device information set and destroys it on scope exit, unless the handle is
// INVALID_HANDLE_VALUE.
struct DeviceInfoSet {
  explicit DeviceInfoSet(HDEVINFO set) : handle(set) {}
  ~DeviceInfoSet() {
    if (handle != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(handle);
  }
  DeviceInfoSet(const DeviceInfoSet&) = delete;
  DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
  HDEVINFO handle;
};

// Asks for read access only; sharing read and write lets disks, partitions and volumes that are
// already in use still be opened.
UniqueFileHandle openForReading(const std::wstring& path) {
  return UniqueFileHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
}

// Sends a request with no input and a fixed-size output of type T. Returns true when
// DeviceIoControl succeeds, with out filled as far as the driver wrote it.
template <typename T>
bool query(HANDLE device, DWORD code, T& out) {
  DWORD returned = 0;
  return DeviceIoControl(device, code, nullptr, 0, &out, sizeof out, &returned, nullptr) != FALSE;
}

// Divides the partition's starting byte offset by the sector size: an offset of 1048576 on
// 512-byte sectors gives sector 2048. Returns 0 for an invalid handle, for a failed request, or
// for a zero sector size, which would otherwise divide by zero.
std::uint64_t partitionStartSector(HANDLE device) {
  if (device == INVALID_HANDLE_VALUE || device == nullptr) return 0;
  DISK_GEOMETRY geometry = {};
  PARTITION_INFORMATION_EX partition = {};
  if (!query(device, IOCTL_DISK_GET_DRIVE_GEOMETRY, geometry) || geometry.BytesPerSector == 0) return 0;
  if (!query(device, IOCTL_DISK_GET_PARTITION_INFO_EX, partition)) return 0;
  return static_cast<std::uint64_t>(partition.StartingOffset.QuadPart) / geometry.BytesPerSector;
}

// The target of an object-manager symbolic link; empty when it cannot be read.
std::wstring readLinkTarget(const std::wstring& path) {
  using InitUnicodeString = VOID(NTAPI*)(PUNICODE_STRING, PCWSTR);
  using OpenSymbolicLink = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES);
  using QuerySymbolicLink = NTSTATUS(NTAPI*)(HANDLE, PUNICODE_STRING, PULONG);
  static InitUnicodeString initUnicodeString;
  static OpenSymbolicLink openLink;
  static QuerySymbolicLink queryLink;
  static std::once_flag resolved;
  // The three ntdll entry points are resolved once per process; call_once makes concurrent first
  // calls wait for that lookup.
  std::call_once(resolved, [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    initUnicodeString = procAddress<InitUnicodeString>(ntdll, "RtlInitUnicodeString");
    openLink = procAddress<OpenSymbolicLink>(ntdll, "ZwOpenSymbolicLinkObject");
    queryLink = procAddress<QuerySymbolicLink>(ntdll, "ZwQuerySymbolicLinkObject");
  });
  // If any of the three exports is missing, every call returns empty.
  if (!initUnicodeString || !openLink || !queryLink) return {};

  UNICODE_STRING name;
  initUnicodeString(&name, path.c_str());
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  HANDLE link = nullptr;
  // A negative NTSTATUS means failure, and no handle is owned in that case.
  if (openLink(&link, 1 /* SYMBOLIC_LINK_QUERY */, &attributes) < 0) return {};
  UniqueHandle linkHandle(link);

  // The lengths are byte counts: 260 bytes hold 130 wide characters, so the last of the 131 stays
  // zero, and wcsnlen bounds the copy to 130 either way.
  wchar_t buffer[131] = {};
  UNICODE_STRING target;
  target.Buffer = buffer;
  target.Length = 260;
  target.MaximumLength = 260;
  if (queryLink(linkHandle.get(), &target, nullptr) < 0) return {};
  return std::wstring(buffer, wcsnlen(buffer, 130));
}

void readLayout(HANDLE device, std::uint32_t diskNumber, RawDisk& disk) {
  std::vector<unsigned char> buffer(kLayoutBufferStart);
  DWORD returned = 0;
  // Retries with a larger buffer while the driver answers ERROR_INSUFFICIENT_BUFFER. Any other
  // failure returns with layoutRead false and no entries, so the disk is listed without
  // partitions.
  while (!DeviceIoControl(device, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buffer.data(),
                          static_cast<DWORD>(buffer.size()), &returned, nullptr)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return;
    buffer.resize(buffer.size() + kLayoutBufferStep);
  }
  const auto* layout = reinterpret_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data());
  disk.layoutRead = true;
  for (DWORD i = 0; i < layout->PartitionCount; ++i) {
    const PARTITION_INFORMATION_EX& info = layout->PartitionEntry[i];
    RawLayoutEntry entry;
    // Windows numbers its partition styles MBR 0, GPT 1 and RAW 2, as the PartitionStyle enum
    // does.
    entry.style = static_cast<PartitionStyle>(info.PartitionStyle);
    entry.startingOffset = static_cast<std::uint64_t>(info.StartingOffset.QuadPart);
    entry.length = static_cast<std::uint64_t>(info.PartitionLength.QuadPart);
    entry.partitionNumber = info.PartitionNumber;
    if (info.PartitionStyle == PARTITION_STYLE_MBR) {
      entry.mbrType = info.Mbr.PartitionType;
      entry.bootIndicator = info.Mbr.BootIndicator != FALSE;
    } else if (info.PartitionStyle == PARTITION_STYLE_GPT) {
      std::memcpy(entry.gptType.data(), &info.Gpt.PartitionType, sizeof(GUID));
    }
    // Only numbered partitions are opened for their start sector and link, because slots with
    // partition number 0 are unused.
    if (entry.partitionNumber != 0) {
      const std::wstring path = partitionPath(diskNumber, entry.partitionNumber);
      UniqueFileHandle partition = openForReading(path);
      // A partition that cannot be opened keeps start sector 0.
      if (partition) entry.startSector = partitionStartSector(partition.get());
      entry.linkTarget = readLinkTarget(L"\\??\\Harddisk" + std::to_wstring(diskNumber) + L"Partition" +
                                        std::to_wstring(entry.partitionNumber));
    }
    disk.layout.push_back(std::move(entry));
  }
}

RawDisk readDisk(HANDLE device) {
  RawDisk disk;
  STORAGE_HOTPLUG_INFO hotplug = {};
  // A disk that cannot answer this request is marked and returned at once, and the inventory rules
  // then drop it.
  if (!query(device, IOCTL_STORAGE_GET_HOTPLUG_INFO, hotplug)) {
    disk.hotplugAnswered = false;
    return disk;
  }
  disk.hotplug = {hotplug.Size, hotplug.MediaRemovable, hotplug.MediaHotplug, hotplug.DeviceHotplug,
                  hotplug.WriteCacheEnableOverride};

  STORAGE_DEVICE_NUMBER number = {};
  // Without its number the disk's partitions cannot be reached by path (they
  // would be another disk's): the rules leave such a disk out.
  if (!query(device, IOCTL_STORAGE_GET_DEVICE_NUMBER, number)) return disk;
  disk.deviceNumber = DeviceNumber{number.DeviceType, number.DeviceNumber, number.PartitionNumber};
  // The layout needs the disk number to build each partition's path.
  readLayout(device, number.DeviceNumber, disk);

  struct {
    DWORD version;
    DWORD reserved;
    DWORDLONG attributes;
  } attributes = {};
  // The attributes stay zero when this request fails.
  if (query(device, kGetDiskAttributes, attributes)) {
    disk.attributes = {attributes.version, attributes.reserved, attributes.attributes};
  }

  DISK_GEOMETRY_EX geometry = {};
  DWORD returned = 0;
  if (DeviceIoControl(device, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry, sizeof geometry, &returned,
                      nullptr)) {
    disk.size = static_cast<std::uint64_t>(geometry.DiskSize.QuadPart);
  }

  STORAGE_PROPERTY_QUERY property = {};
  property.PropertyId = StorageDeviceProperty;
  property.QueryType = PropertyStandardQuery;
  // A fixed buffer with its Size field set; a failed request leaves productId unset.
  std::vector<char> descriptorBytes(551, 0);
  auto* descriptor = reinterpret_cast<STORAGE_DEVICE_DESCRIPTOR*>(descriptorBytes.data());
  descriptor->Size = 551;
  if (DeviceIoControl(device, IOCTL_STORAGE_QUERY_PROPERTY, &property, sizeof property, descriptorBytes.data(),
                      static_cast<DWORD>(descriptorBytes.size()), &returned, nullptr)) {
    const DWORD offset = descriptor->ProductIdOffset;
    // A zero offset means there is no product id; the flag turns the model into "(NULL)" rather
    // than leaving it empty.
    if (offset == 0) {
      disk.productId = std::string();
      disk.productOffsetZero = true;
    } else if (offset < descriptorBytes.size()) {
      disk.productId = std::string(descriptorBytes.data() + offset, strnlen(descriptorBytes.data() + offset,
                                                                            descriptorBytes.size() - offset));
    }
  }
  return disk;
}

std::vector<RawDisk> readDisks() {
  std::vector<RawDisk> disks;
  DeviceInfoSet devices(
      SetupDiGetClassDevsW(&kDiskInterfaceGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
  // With no device set there are no disks to read.
  if (devices.handle == INVALID_HANDLE_VALUE) return disks;

  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA interfaceData = {};
    interfaceData.cbSize = sizeof interfaceData;
    // ERROR_NO_MORE_ITEMS ends the walk. Any other failure skips only this index, so the loop
    // relies on that error to stop.
    if (!SetupDiEnumDeviceInterfaces(devices.handle, nullptr, &kDiskInterfaceGuid, index, &interfaceData)) {
      if (GetLastError() == ERROR_NO_MORE_ITEMS) break;
      continue;
    }
    DWORD required = 0;
    // This first call only reports the needed size in required; it is expected to fail for lack of
    // a buffer.
    SetupDiGetDeviceInterfaceDetailW(devices.handle, &interfaceData, nullptr, 0, &required, nullptr);
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
    std::vector<unsigned char> detailBytes(required, 0);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(detailBytes.data());
    // cbSize must be the fixed structure size, not the buffer size, or SetupAPI rejects the call.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(devices.handle, &interfaceData, detail, required, nullptr, nullptr)) continue;

    UniqueFileHandle device = openForReading(detail->DevicePath);
    // A disk that cannot be opened leaves no record at all.
    if (!device) continue;
    disks.push_back(readDisk(device.get()));
  }
  return disks;
}

// Each query stands alone: one that fails leaves its fields at their defaults, and the rest still
// run.
RawVolume readVolume(const std::wstring& name) {
  RawVolume volume;
  volume.name = name;
  wchar_t label[MAX_PATH + 1] = {};
  wchar_t fileSystem[MAX_PATH + 1] = {};
  DWORD serial = 0, maximumComponent = 0, flags = 0;
  if (GetVolumeInformationW(name.c_str(), label, MAX_PATH, &serial, &maximumComponent, &flags, fileSystem,
                            MAX_PATH)) {
    volume.label = label;
    volume.serialNumber = serial;
    volume.maximumComponentLength = maximumComponent;
    volume.fileSystemFlags = flags;
    volume.fileSystem = fileSystem;
  }
  wchar_t paths[MAX_PATH + 1] = {};
  DWORD pathsLength = 0;
  // The answer is a list of zero-terminated paths; assigning the buffer takes only the text up to
  // the first zero, which is the first path.
  if (GetVolumePathNamesForVolumeNameW(name.c_str(), paths, MAX_PATH, &pathsLength)) volume.firstPathName = paths;

  volume.driveType = static_cast<std::int32_t>(GetDriveTypeW(name.c_str()));
  // CD-ROM volumes stop here, before the space and device queries; the rules drop them anyway.
  if (volume.driveType == kDriveTypeCdrom) return volume;
  ULARGE_INTEGER callerFree = {}, total = {}, totalFree = {};
  if (GetDiskFreeSpaceExW(name.c_str(), &callerFree, &total, &totalFree)) {
    volume.freeBytesForCaller = callerFree.QuadPart;
    volume.totalBytes = total.QuadPart;
    volume.totalFreeBytes = totalFree.QuadPart;
  }

  std::wstring device = name;
  // Without the trailing backslash, the volume name opens the volume device itself rather than its
  // root directory, and the device requests below need the device.
  if (!device.empty() && device.back() == L'\\') device.pop_back();
  UniqueFileHandle handle = openForReading(device);
  if (!handle) return volume;
  // Set once the volume is opened, even if the later requests fail.
  volume.opened = true;
  volume.startSector = partitionStartSector(handle.get());
  STORAGE_DEVICE_NUMBER number = {};
  if (query(handle.get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, number)) {
    volume.deviceNumber = DeviceNumber{number.DeviceType, number.DeviceNumber, number.PartitionNumber};
  }
  NTFS_VOLUME_DATA_BUFFER ntfs = {};
  // Only NTFS answers this request; other file systems keep cluster size 0.
  if (query(handle.get(), FSCTL_GET_NTFS_VOLUME_DATA, ntfs)) {
    volume.ntfsClusterSize = static_cast<std::int32_t>(ntfs.BytesPerCluster);
  }
  return volume;
}

std::vector<RawVolume> readVolumes() {
  std::vector<std::wstring> names;
  wchar_t name[MAX_PATH + 1] = {};
  HANDLE find = FindFirstVolumeW(name, MAX_PATH);
  // When no volume is found or the enumeration fails, the result is an empty list.
  if (find == INVALID_HANDLE_VALUE) return {};
  do {
    names.emplace_back(name);
  } while (FindNextVolumeW(find, name, MAX_PATH));
  // All names are collected first, so the find handle is closed before any volume is queried.
  FindVolumeClose(find);

  std::vector<RawVolume> volumes;
  for (const auto& volumeName : names) volumes.push_back(readVolume(volumeName));
  return volumes;
}

}  // namespace

void buildDiskInventory(DiskInventory& inventory) {
  // Disks are read before volumes, and the entries found are appended to whatever inventory
  // already holds.
  const std::vector<RawDisk> disks = readDisks();
  DiskInventory found = buildDiskInventoryFromRecords(disks, readVolumes());
  for (auto& disk : found) inventory.push_back(std::move(disk));
}

}  // namespace velmora
