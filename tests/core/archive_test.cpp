/*
 * Checks engine::Archive against a two-item zip fixture linked in from elsewhere. Items are found
 * only by their exact, case-sensitive relative path, with no entry for a folder. Empty, foreign,
 * truncated or damaged bytes make open return null.
 */
#include "engine/archive.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::testing {
extern const unsigned char kArchiveFixture[];
extern const std::size_t kArchiveFixtureSize;
}  // namespace velmora::testing

namespace velmora::engine {
namespace {

// Copies the fixture into a string so the cases can slice and alter it without touching the shared
// array.
std::string fixtureBytes() {
  return std::string(reinterpret_cast<const char*>(testing::kArchiveFixture), testing::kArchiveFixtureSize);
}

TEST(Archive, FindsEveryItemByItsPath) {
  const std::string bytes = fixtureBytes();
  const auto archive = Archive::open(bytes.data(), bytes.size());
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->size(), 2u);
  ASSERT_TRUE(archive->item("index.html"));
  EXPECT_EQ(*archive->item("index.html"), "<!DOCTYPE html>\n<p>fixture page</p>\n");
  ASSERT_TRUE(archive->item("styles/page.css"));
  EXPECT_EQ(*archive->item("styles/page.css"), "body { color: #123; }\n");
  EXPECT_EQ(archive->item("styles/"), nullptr);
  EXPECT_EQ(archive->item("Index.html"), nullptr);
  EXPECT_EQ(archive->item("/index.html"), nullptr);
}

TEST(Archive, RefusesBytesThatAreNoSoundZip) {
  const std::string bytes = fixtureBytes();
  std::string damaged = bytes;
  // Inside the first item's deflated data (30-byte header, then its name).
  damaged[30 + std::string("index.html").size() + 4] ^= 0x5A;
  const std::string cases[] = {
      "",
      "not a zip at all",
      bytes.substr(0, bytes.size() / 2),
      damaged,
  };
  // Streams the case's size so a failure shows which input was accepted.
  for (const auto& c : cases) EXPECT_EQ(Archive::open(c.data(), c.size()), nullptr) << c.size();
}

}  // namespace
}  // namespace velmora::engine
