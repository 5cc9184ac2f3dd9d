// A temporary folder for portable tests, removed with its contents.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace velmora::testing {

class ScratchFolder {
 public:
  ScratchFolder() {
    // The steady-clock tick count plus a process-wide counter keeps two folders created in the
    // same tick from sharing a name.
    static std::atomic<int> counter{0};
    std::ostringstream name;
    name << "velmora-scratch-" << std::chrono::steady_clock::now().time_since_epoch().count() << "-" << counter++;
    m_path = std::filesystem::temp_directory_path() / name.str();
    // The throwing overload is used, so a folder that cannot be created makes the constructor
    // throw.
    std::filesystem::create_directories(m_path);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(m_path, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  // The name is read as UTF-8.
  std::filesystem::path operator/(const std::string& name) const { return m_path / std::filesystem::u8path(name); }

 private:
  std::filesystem::path m_path;
};

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
  // The temporary stream truncates the file and is flushed and closed at the end of the statement.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string readBytes(const std::filesystem::path& path) {
  // A file that cannot be opened yields no bytes, so the result is empty.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace velmora::testing
