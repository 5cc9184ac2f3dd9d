/*
 * Unpacks a zip archive into a folder one entry at a time. safeEntryPath first turns each stored
 * name into a relative path made of checked parts, and the entry is then written under the folder
 * in pieces of 1 MiB read through minizip. UniqueArchive closes the archive handle on every
 * return. OpenEntry scopes the open current entry so every early return closes it, while
 * closeChecked is the one path that reports a CRC mismatch. The first file written whose extension
 * is wim becomes the image path.
 */
#include "migration/zip_unpack.h"

#include <minizip/unzip.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "common/text.h"
#include "log/program_log.h"
#include "migration/zip_archive.h"

namespace velmora {

namespace {

constexpr std::size_t kPieceSize = 1048576;

// Lets unique_ptr close the minizip handle on every exit from UnpackPackage.
struct ArchiveCloser {
  void operator()(void* archive) const { unzClose(archive); }
};
using UniqueArchive = std::unique_ptr<void, ArchiveCloser>;

class OpenEntry {
 public:
  // The entry is opened in the constructor, and m_open records whether that worked, so the
  // destructor closes only an entry that was actually opened.
  explicit OpenEntry(unzFile archive) : m_archive(archive), m_open(unzOpenCurrentFile(archive) == UNZ_OK) {}
  ~OpenEntry() {
    if (m_open) unzCloseCurrentFile(m_archive);
  }
  OpenEntry(const OpenEntry&) = delete;
  OpenEntry& operator=(const OpenEntry&) = delete;
  bool isOpen() const { return m_open; }
  // Closing checks the entry's CRC; a mismatch means corrupt data.
  bool closeChecked() {
    // Cleared first so the destructor never closes the entry a second time, whatever the close
    // returns.
    m_open = false;
    return unzCloseCurrentFile(m_archive) == UNZ_OK;
  }

 private:
  unzFile m_archive;
  bool m_open;
};

bool isSeparator(char c) { return c == '/' || c == '\\'; }

std::string asciiUpper(std::string text) {
  for (auto& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Why: Windows opens these names as devices in any folder and with any
// extension ("nul.txt" is NUL), and drops a trailing dot or space, so the
// file written would not be the one checked.
bool isWindowsSpecialName(const std::string& part) {
  // part is never empty here, because addPart calls this only for non-empty parts.
  if (part.back() == '.' || part.back() == ' ') return true;
  // Only the stem before the first dot is compared, with trailing blanks trimmed, so "aux .txt"
  // gives "AUX" and "nul.tar.gz" gives "NUL".
  std::string stem = part.substr(0, part.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  stem = asciiUpper(stem);
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices) {
    if (stem == device) return true;
  }
  // COM and LPT need a suffix after their three letters, so a stem of fewer than four characters
  // cannot be one of them.
  if (stem.size() < 4 || (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0)) return false;
  const std::string digit = stem.substr(3);
  // 0 to 9, and the superscripts one, two and three in UTF-8.
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
         digit == "\xC2\xB3";
}

bool isImageName(const std::filesystem::path& path) {
  const std::string name = path.filename().u8string();
  const auto dot = name.rfind('.');
  // dot != 0 keeps a bare ".wim" from counting, and the ASCII case-insensitive compare lets
  // "install.WiM" count.
  return dot != std::string::npos && dot != 0 && asciiUpper(name.substr(dot + 1)) == "WIM";
}

}  // namespace

std::optional<std::filesystem::path> safeEntryPath(const std::string& entryName) {
  // A leading separator would make the path absolute, and an empty name names no place.
  if (entryName.empty() || isSeparator(entryName.front())) return std::nullopt;
  if (entryName.find(':') != std::string::npos) return std::nullopt;  // drive letters, streams
  // Checked here, not left to the path conversion: on Linux it takes any bytes.
  if (!fromUtf8(entryName)) return std::nullopt;
  std::filesystem::path relative;
  std::string part;
  // Closes the part gathered so far. Empty and "." parts are dropped, so "a//./b" becomes a/b,
  // while ".." or a special name rejects the whole entry.
  auto addPart = [&]() -> bool {
    if (part == "..") return false;
    if (!part.empty() && part != ".") {
      if (isWindowsSpecialName(part)) return false;
      relative /= std::filesystem::u8path(part);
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
  // The last part has no separator after it, so it is added here; a name that ends in a separator
  // leaves an empty part, which is dropped.
  if (!addPart()) return std::nullopt;
  return relative;
}

UnpackResult UnpackPackage(const std::filesystem::path& zipPath, const std::filesystem::path& folder,
                           std::filesystem::path& imagePath) {
  // Cleared up front so a failed unpack never leaves an earlier image path behind.
  imagePath.clear();
  UniqueArchive archive(openZipArchive(zipPath));
  if (!archive) {
    logDebug("Decompress zip file failed: %d", lastSystemError());
    return UnpackResult::OpenZipFailed;
  }
  std::vector<char> piece(kPieceSize);
  for (int status = unzGoToFirstFile(archive.get()); status == UNZ_OK; status = unzGoToNextFile(archive.get())) {
    // sizeof name - 1 is passed as the buffer size so the last byte stays zero and the name is
    // always terminated.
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
    // entryName cannot be empty here, since safeEntryPath refused empty names. A trailing
    // separator marks a folder entry: the folder is made and no data is read.
    if (isSeparator(entryName.back())) {
      std::filesystem::create_directories(target, error);
      continue;
    }
    // A folder that cannot be made shows up when the output file below it fails to open.
    std::filesystem::create_directories(target.parent_path(), error);

    // The entry stays open for the read loop, and any early return below closes it through the
    // destructor.
    OpenEntry entry(archive.get());
    if (!entry.isOpen()) return UnpackResult::EntryFailed;
    std::ofstream output(target, std::ios::binary | std::ios::trunc);
    if (!output) return UnpackResult::EntryFailed;
    for (;;) {
      // Each read returns at most one piece: a negative count is a read error and zero is the end
      // of the entry.
      const int read = unzReadCurrentFile(archive.get(), piece.data(), static_cast<unsigned>(piece.size()));
      if (read < 0) return UnpackResult::EntryFailed;
      if (read == 0) break;
      if (!output.write(piece.data(), read)) return UnpackResult::EntryFailed;
    }
    // The stream is closed first so a failed flush shows in its state. closeChecked then checks
    // the CRC, so a corrupt entry fails only after its data has been written.
    output.close();
    if (!output || !entry.closeChecked()) return UnpackResult::EntryFailed;
    // Only the first image is recorded; any later wim files are still unpacked.
    if (imagePath.empty() && isImageName(target)) imagePath = target;
  }
  // The loop stops at the first status from unzGoToNextFile that is not UNZ_OK; at the end of the
  // list, that means every entry was handled.
  return UnpackResult::Unpacked;
}

}  // namespace velmora
