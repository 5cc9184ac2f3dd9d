#include "migration/zip_unpack.h"

#include <minizip/unzip.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "log/program_log.h"
#include "migration/zip_archive.h"

namespace velmora {

namespace {

constexpr std::size_t kPieceSize = 1048576;

struct ArchiveCloser {
  void operator()(void* archive) const { unzClose(archive); }
};
using UniqueArchive = std::unique_ptr<void, ArchiveCloser>;

class OpenEntry {
 public:
  explicit OpenEntry(unzFile archive) : m_archive(archive), m_open(unzOpenCurrentFile(archive) == UNZ_OK) {}
  ~OpenEntry() {
    if (m_open) unzCloseCurrentFile(m_archive);
  }
  OpenEntry(const OpenEntry&) = delete;
  OpenEntry& operator=(const OpenEntry&) = delete;
  bool isOpen() const { return m_open; }
  // Closing checks the entry's CRC; a mismatch means corrupt data.
  bool closeChecked() {
    m_open = false;
    return unzCloseCurrentFile(m_archive) == UNZ_OK;
  }

 private:
  unzFile m_archive;
  bool m_open;
};

bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::optional<std::filesystem::path> safeEntryPath(const std::string& entryName) {
  if (entryName.empty() || isSeparator(entryName.front())) return std::nullopt;
  if (entryName.find(':') != std::string::npos) return std::nullopt;  // drive letters, streams
  std::filesystem::path relative;
  std::string part;
  auto addPart = [&]() -> bool {
    if (part == "..") return false;
    // Why: names that are not valid UTF-8 make the conversion throw.
    try {
      if (!part.empty() && part != ".") relative /= std::filesystem::u8path(part);
    } catch (const std::exception&) {
      return false;
    }
    part.clear();
    return true;
  };
  for (char c : entryName) {
    if (isSeparator(c)) {
      if (!addPart()) return std::nullopt;
    } else {
      part.push_back(c);
    }
  }
  if (!addPart()) return std::nullopt;
  return relative;
}

UnpackResult UnpackPackage(const std::filesystem::path& zipPath, const std::filesystem::path& folder,
                           std::filesystem::path& imagePath) {
  imagePath.clear();
  UniqueArchive archive(openZipArchive(zipPath));
  if (!archive) {
    logDebug("Decompress zip file failed: %d", lastSystemError());
    return UnpackResult::OpenZipFailed;
  }
  std::vector<char> piece(kPieceSize);
  for (int status = unzGoToFirstFile(archive.get()); status == UNZ_OK; status = unzGoToNextFile(archive.get())) {
    char name[261] = {};
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(archive.get(), &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK) {
      return UnpackResult::EntryFailed;
    }
    const std::string entryName(name);
    const auto relative = safeEntryPath(entryName);
    if (!relative) {
      logDebug("Decompress refused the entry %s: not a name below the folder", name);
      return UnpackResult::EntryFailed;
    }
    const std::filesystem::path target = folder / *relative;
    std::error_code error;
    if (isSeparator(entryName.back())) {
      std::filesystem::create_directories(target, error);
      continue;
    }
    std::filesystem::create_directories(target.parent_path(), error);

    OpenEntry entry(archive.get());
    if (!entry.isOpen()) return UnpackResult::EntryFailed;
    std::ofstream output(target, std::ios::binary | std::ios::trunc);
    if (!output) return UnpackResult::EntryFailed;
    for (;;) {
      const int read = unzReadCurrentFile(archive.get(), piece.data(), static_cast<unsigned>(piece.size()));
      if (read < 0) return UnpackResult::EntryFailed;
      if (read == 0) break;
      if (!output.write(piece.data(), read)) return UnpackResult::EntryFailed;
    }
    output.close();
    if (!output || !entry.closeChecked()) return UnpackResult::EntryFailed;
    imagePath = target;
  }
  return UnpackResult::Unpacked;
}

}  // namespace velmora
