/*
 * Checks isFolderLink against folder attribute bits and reparse tags. A folder counts as a link
 * only with the reparse-point attribute set and a tag the table marks as a link, or a zero tag
 * that could not be read. A tag without that attribute is ignored.
 */
#include "common/folder_link.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(FolderLink, OnlyNameSurrogateReparsePointsAreLinks) {
  constexpr std::uint32_t kDirectory = 0x10, kReparsePoint = 0x400;
  const struct {
    const char* what;
    std::uint32_t attributes;
    std::uint32_t tag;
    bool link;
  } cases[] = {
      {"plain folder", kDirectory, 0, false},
      {"junction", kDirectory | kReparsePoint, 0xA0000003, true},
      {"symbolic link", kDirectory | kReparsePoint, 0xA000000C, true},
      {"WSL symbolic link", kDirectory | kReparsePoint, 0xA000001D, true},
      {"cloud-sync placeholder", kDirectory | kReparsePoint, 0x9000001A, false},
      {"deduplicated", kDirectory | kReparsePoint, 0x80000013, false},
      {"a tag that cannot be read", kDirectory | kReparsePoint, 0, true},
      {"tag left from elsewhere, no reparse point", kDirectory, 0xA000000C, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isFolderLink(c.attributes, c.tag), c.link) << c.what;
}

}  // namespace
}  // namespace velmora
