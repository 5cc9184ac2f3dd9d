#include "double_support_win32.h"

#include <windows.h>

#include <cctype>

namespace velmora::doubles {

namespace {

// Accepts either slash: "C:\sim\machine.ini" gives "C:\sim", and a bare name with no separator
// gives ".".
std::wstring folderOf(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

// Creates the folder on every call and ignores the failure when it already exists. Empty when
// VELMORA_MACHINE is unset, which turns record, recorded and stillAlive into no-ops.
std::wstring recordsFolder() {
  const std::wstring machine = machineFile();
  if (machine.empty()) return {};
  const std::wstring folder = folderOf(machine) + L"\\records";
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

bool isFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void writeHandle(DWORD which, std::string_view text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(which), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

// GetEnvironmentVariableW returns the required size when the buffer is too small, and 0 when the
// variable is unset. Both cases fall outside the accepted range and give an empty path.
std::wstring machineFile() {
  wchar_t buffer[MAX_PATH * 2] = {};
  const DWORD length = GetEnvironmentVariableW(L"VELMORA_MACHINE", buffer, MAX_PATH * 2);
  return length > 0 && length < MAX_PATH * 2 ? std::wstring(buffer, length) : std::wstring();
}

// The "\x01" default is never a value read from a file. Getting it back means the key is absent,
// so a key written with an empty value returns "" rather than `fallback`. Values are cut to 2047
// characters.
std::string scenarioValue(const char* tool, const char* key, const std::string& fallback) {
  const std::wstring machine = machineFile();
  if (machine.empty()) return fallback;
  const std::string file = narrow(folderOf(machine) + L"\\scenario.ini");
  char buffer[2048] = {};
  const char* missing = "\x01";
  GetPrivateProfileStringA(tool, key, missing, buffer, sizeof buffer, file.c_str());
  return std::string(buffer) == missing ? fallback : std::string(buffer);
}

// An absent or empty key gives `fallback`, so "frames=" still yields 5 in the DISM double. Text
// that is not a number gives 0 through atoi.
int scenarioNumber(const char* tool, const char* key, int fallback) {
  const std::string text = scenarioValue(tool, key);
  return text.empty() ? fallback : std::atoi(text.c_str());
}

void record(const char* tool, const std::string& line) {
  const std::wstring folder = recordsFolder();
  if (folder.empty()) return;
  const std::wstring file = folder + L"\\" + widen(tool) + L".txt";
  // Appends from several processes land whole, one after another.
  const HANDLE handle =
      CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(handle);
}

// Only lines ended by '\n' are returned. A double that records before it reads, as the DISM double
// does, sees its own command as the last line, so its first apply counts as attempt 1.
std::vector<std::string> recorded(const char* tool) {
  std::vector<std::string> lines;
  const std::wstring folder = recordsFolder();
  std::string text;
  if (folder.empty() || !readWholeFile(folder + L"\\" + widen(tool) + L".txt", text)) return lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// CREATE_ALWAYS truncates the file, so it holds only the latest "<process id> <count>" line, for
// example "4120 3". The count is per process and starts again at 1 in each new double.
void stillAlive(const char* tool) {
  static unsigned long counter = 0;
  const std::wstring folder = recordsFolder();
  if (folder.empty()) return;
  const std::string text = std::to_string(GetCurrentProcessId()) + " " + std::to_string(++counter) + "\n";
  const HANDLE handle = CreateFileW((folder + L"\\" + widen(tool) + L".alive").c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(handle);
}

void writeOut(std::string_view text) { writeHandle(STD_OUTPUT_HANDLE, text); }
void writeError(std::string_view text) { writeHandle(STD_ERROR_HANDLE, text); }

// Waits in slices of at most 100 ms: 250 ms sleeps 100, 100 and 50, raising the counter three
// times. Zero or a negative value returns at once without raising it.
void pause(const char* tool, int milliseconds) {
  while (milliseconds > 0) {
    const int step = milliseconds < 100 ? milliseconds : 100;
    Sleep(static_cast<DWORD>(step));
    milliseconds -= step;
    stillAlive(tool);
  }
}

void hang(const char* tool) {
  for (;;) pause(tool, 100);
}

// Looks first beside the running executable, then in that folder's parent, and returns the first
// candidate that is a folder.
std::wstring imageScenarios() {
  wchar_t path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring own = folderOf(std::wstring(path, length));
  for (const std::wstring& candidate : {own + L"\\wimlib-scenarios", folderOf(own) + L"\\wimlib-scenarios"}) {
    if (isFolder(candidate)) return candidate;
  }
  return {};
}

// Requires at least 40 bytes that start with the eight-byte "MSWIM\0\0\0" magic. Bytes 24 to 39
// become two lowercase hex digits each, in file order.
std::wstring imageGuid(const std::wstring& image) {
  std::string header;
  if (!readWholeFile(image, header) || header.size() < 40 || header.compare(0, 8, std::string("MSWIM\0\0\0", 8)) != 0) {
    return {};
  }
  wchar_t guid[33] = {};
  for (int i = 0; i < 16; ++i) swprintf(guid + 2 * i, 3, L"%02x", static_cast<unsigned char>(header[24 + i]));
  return guid;
}

// Keeps copying after a failure and reports false at the end. Existing target files are
// overwritten. A source that cannot be listed gives false, while an empty source folder lists only
// "." and ".." and gives true.
bool copyTree(const std::wstring& from, const std::wstring& to) {
  CreateDirectoryW(to.c_str(), nullptr);
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindFirstFileW((from + L"\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool copied = true;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      copied = copyTree(from + L"\\" + name, to + L"\\" + name) && copied;
    } else {
      copied = CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE) && copied;
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return copied;
}

// The wide share mode lets it read a file that another process still holds open for appending.
// `bytes` is cleared only once the open succeeds, so a failed read leaves the caller's text
// untouched.
bool readWholeFile(const std::wstring& path, std::string& bytes) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes.clear();
  char buffer[65536];
  DWORD count = 0;
  while (ReadFile(file, buffer, sizeof buffer, &count, nullptr) && count > 0) bytes.append(buffer, count);
  CloseHandle(file);
  return true;
}

// Converts in two passes through the ANSI code page, first to size the result and then to fill it.
// Empty input sizes to 0 and returns an empty string.
std::string narrow(const std::wstring& text) {
  const int size =
      WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(size, '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
  return bytes;
}

std::wstring widen(const std::string& text) {
  const int size = MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(size, L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string lowerAscii(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// From "\"C:\t\dism.exe\" /Apply-Image /index:1" this returns "/Apply-Image /index:1". The
// program's name is skipped, then the blanks after it.
std::string argumentText() {
  const std::wstring line = GetCommandLineW();
  std::size_t at = 0;
  // The program's name: quoted, or up to the first blank.
  if (!line.empty() && line[0] == L'"') {
    at = line.find(L'"', 1);
    at = at == std::wstring::npos ? line.size() : at + 1;
  } else {
    while (at < line.size() && line[at] != L' ' && line[at] != L'\t') ++at;
  }
  while (at < line.size() && (line[at] == L' ' || line[at] == L'\t')) ++at;
  return narrow(line.substr(at));
}

}  // namespace velmora::doubles
