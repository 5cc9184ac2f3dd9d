// The packed interface: a zip archive in memory, read once into its items.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::engine {

class Archive {
 public:
  // Every file item of the zip in `bytes`; null when the bytes are not a
  // readable zip (a damaged item, a bad checksum, or more than 256 MiB).
  static std::unique_ptr<Archive> open(const void* bytes, std::size_t length);

  // The item at `path` ("index.html", "tis/en.tis"), or null.
  const std::string* item(std::string_view path) const;
  std::size_t size() const { return m_items.size(); }

 private:
  std::map<std::string, std::string, std::less<>> m_items;
};

}  // namespace velmora::engine
