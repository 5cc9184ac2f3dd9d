/*
 * Backs the simulated machine on the Windows side. The description file is read with retries and
 * written through a temporary file and one rename, so readers in the program and in the tool
 * doubles never see a half-written file. Partition folders are placed beside the description, and
 * their drive letters are defined or removed through Wine's mount manager. That needs a Wine-only
 * export to turn a folder into a Unix path. The inventory and protected-disk passes each reread
 * the file, so changes a double writes show on the next pass.
 */
#include "simulated_machine_win32.h"

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <vector>

#include "common/text.h"
#include "double_support_win32.h"

namespace velmora::simulation {

namespace {

// Wine's own mount manager interface (include/ddk/mountmgr.h of Wine).
struct UnixDrive {
  // The fields keep Wine's layout in this order; the buffer that carries this struct is
  // zero-filled, so fsType, serial, unixDevice and the device and label offsets all stay 0.
  ULONG size;
  ULONG type;
  ULONG fsType;
  DWORD serial;
  ULONGLONG unixDevice;
  WCHAR letter;
  USHORT mountPointOffset;
  USHORT deviceOffset;
  USHORT labelOffset;
};
// Sent by callMountManager both to define a letter and to remove one.
constexpr DWORD kDefineUnixDrive = CTL_CODE(0x6d, 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);

bool callMountManager(wchar_t letter, const std::string& unixPath) {
  const HANDLE manager = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (manager == INVALID_HANDLE_VALUE) return false;
  // The buffer holds the struct followed by the NUL-terminated Unix path; for a removal the path
  // is empty, so one zero byte follows and mountPointOffset stays 0.
  std::vector<char> buffer(sizeof(UnixDrive) + unixPath.size() + 1, '\0');
  auto* drive = reinterpret_cast<UnixDrive*>(buffer.data());
  drive->size = static_cast<ULONG>(buffer.size());
  drive->letter = static_cast<WCHAR>(towlower(letter));
  // Why: Wine removes a drive only when asked with DRIVE_NO_ROOT_DIR; any
  // other type without a mount point leaves a drive without a root behind.
  drive->type = unixPath.empty() ? DRIVE_NO_ROOT_DIR : DRIVE_REMOVABLE;
  if (!unixPath.empty()) {
    drive->mountPointOffset = sizeof(UnixDrive);
    std::memcpy(buffer.data() + sizeof(UnixDrive), unixPath.c_str(), unixPath.size() + 1);
  }
  DWORD returned = 0;
  const BOOL done = DeviceIoControl(manager, kDefineUnixDrive, buffer.data(), static_cast<DWORD>(buffer.size()),
                                    nullptr, 0, &returned, nullptr);
  // The handle is closed whether or not the request succeeded; only the request's own result is
  // returned.
  CloseHandle(manager);
  return done != FALSE;
}

std::string unixPathOf(const std::wstring& path) {
  using UnixFileName = char*(CDECL*)(LPCWSTR);
  // Looked up at run time: outside Wine kernel32 has no such export, the result is empty and
  // defineDriveLetter returns false without calling the manager.
  const auto convert = reinterpret_cast<UnixFileName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!convert) return {};
  char* name = convert(path.c_str());
  if (!name) return {};
  std::string result = name;
  // The name is freed on the process heap once it has been copied into the result.
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

std::wstring folderOf(const std::wstring& file) {
  const auto slash = file.find_last_of(L"\\/");
  // A bare file name with no slash yields ".", the current folder.
  return slash == std::wstring::npos ? L"." : file.substr(0, slash);
}

void makeFolders(const std::wstring& folder) {
  // The search starts at index 3, past a prefix like "C:\", and each ancestor is created in turn:
  // for C:\sim\disk1\part1 it creates C:\sim, then C:\sim\disk1, then the whole path; failures on
  // folders that already exist are ignored.
  for (std::size_t at = folder.find(L'\\', 3); at != std::wstring::npos; at = folder.find(L'\\', at + 1)) {
    CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
  }
  CreateDirectoryW(folder.c_str(), nullptr);
}

}  // namespace

std::wstring machineFileFromEnvironment() {
  wchar_t buffer[MAX_PATH * 2] = {};
  const DWORD length = GetEnvironmentVariableW(kMachineVariable, buffer, MAX_PATH * 2);
  // An unset variable, or a value too long for the buffer, gives an empty string.
  return length > 0 && length < MAX_PATH * 2 ? std::wstring(buffer, length) : std::wstring();
}

std::optional<MachineDescription> readMachine(const std::wstring& file) {
  // A writer replaces the file in one rename; a read that meets the moment
  // of the replacement is tried again.
  for (int attempt = 0; attempt < 50; ++attempt) {
    const HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      // A missing file or folder ends at once; any other failure to open, such as meeting the
      // rename, waits 20 ms and tries again, up to 50 times (about one second), before giving up
      // empty.
      if (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND) return std::nullopt;
      Sleep(20);
      continue;
    }
    std::string text;
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(handle, buffer, sizeof buffer, &count, nullptr) && count > 0) text.append(buffer, count);
    CloseHandle(handle);
    // A read error part way through leaves the text read so far, and that text is parsed as it is.
    return parseMachineDescription(text);
  }
  return std::nullopt;
}

bool writeMachine(const std::wstring& file, const MachineDescription& machine) {
  // For machine.ini the text first goes to machine.ini.new, opened without sharing, and then
  // replaces the target in one MoveFileExW.
  const std::wstring temporary = file + L".new";
  const std::string text = formatMachineDescription(machine);
  const HANDLE handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool wrote =
      WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
  CloseHandle(handle);
  // The rename runs only when every byte was written.
  return wrote && MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::wstring partitionFolder(const std::wstring& machineFile, std::uint32_t disk, std::uint32_t partition) {
  const std::wstring folder = folderOf(machineFile) + L"\\" + partitionFolderName(disk, partition);
  // Creating the folders here means a defined letter always points at a folder that exists.
  makeFolders(folder);
  return folder;
}

bool defineDriveLetter(wchar_t letter, const std::wstring& folder) {
  const std::string unixPath = unixPathOf(folder);
  return !unixPath.empty() && callMountManager(letter, unixPath);
}

bool removeDriveLetter(wchar_t letter) { return callMountManager(letter, std::string()); }

void mountMachineLetters(const std::wstring& machineFile, const MachineDescription& machine, bool release) {
  for (const auto& disk : machine.disks) {
    // Disks that hold the system and partitions without a letter are skipped; the result of each
    // define or remove is not checked, so one letter failing does not stop the rest.
    if (disk.holdsSystem) continue;
    for (const auto& partition : disk.partitions) {
      if (!partition.letter) continue;
      const wchar_t letter = static_cast<wchar_t>(partition.letter);
      if (release) {
        removeDriveLetter(letter);
      } else {
        // Only defining creates the folder; releasing leaves the folders as they are.
        defineDriveLetter(letter, partitionFolder(machineFile, disk.number, partition.number));
      }
    }
  }
}

void buildSimulatedInventory(const std::wstring& machineFile, DiskInventory& inventory) {
  doubles::record("machine", "inventory pass");
  // The pause length comes from the scenario and is 0 when it is not set.
  doubles::pause("machine", doubles::scenarioNumber("machine", "inventoryPause", 0));
  if (const auto machine = readMachine(machineFile)) {
    // Disks are appended to what the inventory already holds; an unreadable description adds none.
    for (auto& disk : simulatedInventory(*machine)) inventory.push_back(std::move(disk));
  }
}

ProtectedDisks readSimulatedProtectedDisks(const std::wstring& machineFile) {
  const auto machine = readMachine(machineFile);
  // An unreadable description protects no disk.
  return machine ? simulatedProtectedDisks(*machine) : ProtectedDisks{};
}

void emptyFolder(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  // A missing or unreadable folder leaves nothing to do.
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // Subfolders are emptied depth-first and then removed.
      emptyFolder(path);
      RemoveDirectoryW(path.c_str());
    } else {
      // Attributes are reset first so that read-only files can be deleted.
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(path.c_str());
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
}

}  // namespace velmora::simulation
