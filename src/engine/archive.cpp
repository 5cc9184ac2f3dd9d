/*
 * Reads a zip held in memory into a map from item path to its bytes, through minizip. A
 * MemoryStream and a table of callbacks let minizip read and seek within the block, and ZipReader
 * owns the minizip handle for the length of one open call. Every file item is read whole and
 * checked against its declared size and checksum. Any failure, or a declared total above the
 * limit, discards the whole archive, so an Archive that exists holds every file item.
 */
#include "engine/archive.h"

#include <minizip/unzip.h>

#include <cstring>
#include <vector>

namespace velmora::engine {

namespace {

// 256 MiB, counted as the sum of the declared uncompressed sizes of all file items.
constexpr std::uint64_t kLargestContent = 256ull << 20;

// minizip reads through these callbacks from a block of memory.
struct MemoryStream {
  const unsigned char* data;
  std::uint64_t size;
  std::uint64_t position;
};

// The stream handle minizip passes to the other callbacks is the opaque pointer, which is the
// MemoryStream itself.
voidpf ZCALLBACK openStream(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK readStream(voidpf, voidpf stream, void* buffer, uLong size) {
  auto* memory = static_cast<MemoryStream*>(stream);
  const std::uint64_t left = memory->size - memory->position;
  // The read is clamped to what is left. position never exceeds size, because seekStream refuses
  // such targets, so left cannot wrap.
  const uLong count = static_cast<uLong>(std::min<std::uint64_t>(size, left));
  std::memcpy(buffer, memory->data + memory->position, count);
  memory->position += count;
  return count;
}

// The archive is only read, so any write writes nothing.
uLong ZCALLBACK writeStream(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK tellStream(voidpf, voidpf stream) { return static_cast<MemoryStream*>(stream)->position; }

long ZCALLBACK seekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* memory = static_cast<MemoryStream*>(stream);
  std::uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      base = 0;
      break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      base = memory->position;
      break;
    case ZLIB_FILEFUNC_SEEK_END:
      base = memory->size;
      break;
    default:
      return -1;
  }
  // Checked without adding the two numbers first, so a huge offset cannot overflow. For example,
  // with size 100, base 90 and offset 20, 90 > 100 - 20 and the seek is refused.
  if (offset > memory->size || base > memory->size - offset) return -1;
  memory->position = base + offset;
  return 0;
}

int ZCALLBACK closeStream(voidpf, voidpf) { return 0; }
int ZCALLBACK errorStream(voidpf, voidpf) { return 0; }

class ZipReader {
 public:
  // The stream is used by reference, so it must live until the ZipReader is destroyed. In open it
  // is declared first and therefore destroyed last.
  explicit ZipReader(MemoryStream& stream) {
    zlib_filefunc64_def functions = {};
    functions.zopen64_file = openStream;
    functions.zread_file = readStream;
    functions.zwrite_file = writeStream;
    functions.ztell64_file = tellStream;
    functions.zseek64_file = seekStream;
    functions.zclose_file = closeStream;
    functions.zerror_file = errorStream;
    functions.opaque = &stream;
    m_zip = unzOpen2_64("memory", &functions);
  }
  ~ZipReader() {
    if (m_zip) unzClose(m_zip);
  }
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  unzFile get() const { return m_zip; }

 private:
  unzFile m_zip = nullptr;
};

// The current item's bytes; false when it cannot be read whole.
bool readCurrentItem(unzFile zip, std::uint64_t expectedSize, std::string& content) {
  if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
  content.clear();
  // The reserve trusts the declared size. open has already capped the total at the limit, so the
  // reserve stays bounded.
  content.reserve(static_cast<std::size_t>(expectedSize));
  std::vector<char> buffer(64 * 1024);
  bool ok = true;
  for (;;) {
    const int read = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (read < 0) {
      ok = false;
      break;
    }
    if (read == 0) break;
    content.append(buffer.data(), static_cast<std::size_t>(read));
    // Stops as soon as an item gives more bytes than it declared, instead of reading on.
    if (content.size() > expectedSize) {
      ok = false;
      break;
    }
  }
  // Reports UNZ_CRCERROR when the bytes do not match the stored checksum.
  if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
  // An item that gives fewer bytes than declared also fails.
  return ok && content.size() == expectedSize;
}

}  // namespace

std::unique_ptr<Archive> Archive::open(const void* bytes, std::size_t length) {
  // A null or empty block is refused before minizip sees it.
  if (!bytes || length == 0) return nullptr;
  MemoryStream stream{static_cast<const unsigned char*>(bytes), length, 0};
  ZipReader reader(stream);
  if (!reader.get()) return nullptr;

  auto archive = std::unique_ptr<Archive>(new Archive());
  std::uint64_t total = 0;
  int status = unzGoToFirstFile(reader.get());
  while (status == UNZ_OK) {
    unz_file_info64 info = {};
    char name[1024] = {};
    // One byte is kept back so the name always ends in a terminator. A longer name comes back cut
    // short.
    if (unzGetCurrentFileInfo64(reader.get(), &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK) {
      return nullptr;
    }
    const std::string path(name);
    // Entries ending in '/' are folders and are skipped. Only files become items.
    const bool folder = !path.empty() && path.back() == '/';
    if (!folder) {
      total += info.uncompressed_size;
      // The limit is checked before the item is read, using its declared size.
      if (total > kLargestContent) return nullptr;
      std::string content;
      if (!readCurrentItem(reader.get(), info.uncompressed_size, content)) return nullptr;
      // The bytes are copied into the map, so the caller's block need not outlive the Archive. A
      // duplicate path replaces the earlier item.
      archive->m_items[path] = std::move(content);
    }
    status = unzGoToNextFile(reader.get());
  }
  // Only reaching the end of the list counts as success. Any other stop status drops the archive.
  // A zip with no entries ends there at once and gives an empty Archive.
  if (status != UNZ_END_OF_LIST_OF_FILE) return nullptr;
  return archive;
}

const std::string* Archive::item(std::string_view path) const {
  // The transparent comparator finds a string_view key without building a std::string.
  const auto found = m_items.find(path);
  return found == m_items.end() ? nullptr : &found->second;
}

}  // namespace velmora::engine
