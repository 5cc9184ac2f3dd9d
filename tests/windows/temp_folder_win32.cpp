/*
 * Test helpers on real Windows files. TempFolder makes a folder under the system temp path with a
 * process-unique name and deletes it with all its contents through removeTree.
 * ScopedCurrentDirectory puts the previous working directory back when it is destroyed. Declare
 * the TempFolder first, so the directory is restored before the folder is removed.
 */
#include "temp_folder_win32.h"

#include <windows.h>

#include <atomic>
#include <stdexcept>

#include "common/handle_win32.h"

namespace velmora::testing {

TempFolder::TempFolder() {
  // The process ID plus this counter, shared by all instances, gives distinct names, e.g.
  // velmora-test-1234-0, then velmora-test-1234-1.
  static std::atomic<int> counter{0};
  wchar_t base[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, base);
  m_path = std::wstring(base) + L"velmora-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(counter++);
  // Clears a folder left by an earlier run with the same process ID, so CreateDirectoryW can
  // succeed.
  removeTree(m_path);
  if (!CreateDirectoryW(m_path.c_str(), nullptr)) throw std::runtime_error("cannot create a temporary folder");
}

TempFolder::~TempFolder() { removeTree(m_path); }

ScopedCurrentDirectory::ScopedCurrentDirectory(const std::wstring& path) {
  wchar_t previous[MAX_PATH + 1] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  m_previous = previous;
  if (!SetCurrentDirectoryW(path.c_str())) throw std::runtime_error("cannot change the current directory");
}

ScopedCurrentDirectory::~ScopedCurrentDirectory() { SetCurrentDirectoryW(m_previous.c_str()); }

void writeFileBytes(const std::wstring& path, const std::string& bytes) {
  UniqueFileHandle file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw std::runtime_error("cannot create a test file");
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    // At most 1 MiB goes to each call, so the size fits a DWORD; 3 MiB takes three calls, each
    // advancing by what was actually written.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
    if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr)) {
      throw std::runtime_error("cannot write a test file");
    }
    done += written;
  }
}

std::string readFileBytes(const std::wstring& path) {
  UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // A file that cannot be opened reads the same as an empty one.
  if (!file) return {};
  std::string bytes;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
  return bytes;
}

bool fileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void removeTree(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // Clearing attributes lets DeleteFileW remove read-only files.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
    return;
  }
  WIN32_FIND_DATAW entry;
  UniqueFindHandle find(FindFirstFileW((path + L"\\*").c_str(), &entry));
  if (find) {
    do {
      const std::wstring name = entry.cFileName;
      // Skipping "." and ".." keeps the recursion from reaching the folder itself or its parent.
      if (name != L"." && name != L"..") removeTree(path + L"\\" + name);
    } while (FindNextFileW(find.get(), &entry));
  }
  // The folder is removed only after its entries, since RemoveDirectoryW needs it empty; failures
  // are ignored.
  RemoveDirectoryW(path.c_str());
}

}  // namespace velmora::testing
