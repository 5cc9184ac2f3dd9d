/*
 * Tests the zip unpacking used for migration packages. safeEntryPath decides whether an archive
 * entry name may be written under the unpack folder, and UnpackPackage unpacks a whole archive and
 * reports the image entry it found. Archives are built in memory with zipArchive and written into
 * a ScratchFolder. Each failing case checks only the UnpackResult code, and each successful case
 * also checks the reported image path.
 */
#include "migration/zip_unpack.h"

#include <gtest/gtest.h>

#include "scratch_folder.h"
#include "zip_writer.h"

namespace velmora {
namespace {

using namespace velmora::testing;

TEST(SafeEntryPath, RefusesNamesThatLeaveTheFolder) {
  struct Case {
    const char* name;
    const char* expected;  // nullptr: refused
  };
  // Each name is refused if it climbs above the folder, is rooted or carries a drive, would open a
  // Windows device (CON, NUL, AUX, PRN, COM0-9, LPT0-9, superscript digits, CONIN$), ends a part
  // with a dot or space, or is not valid UTF-8. Otherwise it comes back with forward slashes and
  // without "." or empty parts.
  const Case cases[] = {
      {"boot.wim", "boot.wim"},
      {"winpe/sources/boot.wim", "winpe/sources/boot.wim"},
      {"winpe\\sources\\boot.wim", "winpe/sources/boot.wim"},
      {"./a//b", "a/b"},
      {"a/../../evil.txt", nullptr},
      {"..\\evil.txt", nullptr},
      {"..", nullptr},
      {"/etc/evil", nullptr},
      {"\\Windows\\evil", nullptr},
      {"C:\\evil", nullptr},
      {"C:evil", nullptr},
      {"dots..are..fine", "dots..are..fine"},
      // Names Windows opens as a device, or as another file than the one checked.
      {"CON", nullptr},
      {"nul.txt", nullptr},
      {"winpe/Aux/boot.wim", nullptr},
      {"prn.tar.gz", nullptr},
      {"COM1", nullptr},
      {"com9.log", nullptr},
      {"LPT1", nullptr},
      {"lpt9.txt", nullptr},
      {"COM0", nullptr},
      {"com\xc2\xb9", nullptr},  // COM with a superscript one
      {"CONIN$", nullptr},
      {"nul .txt", nullptr},
      {"boot.wim.", nullptr},
      {"boot.wim ", nullptr},
      {"winpe./boot.wim", nullptr},
      {"winpe /boot.wim", nullptr},
      {"console.txt", "console.txt"},
      {"com10", "com10"},
      {"lpt", "lpt"},
      {"nul2/x", "nul2/x"},
      {"auxiliary.wim", "auxiliary.wim"},
      // Not UTF-8: refused by both builds.
      {"\xff\xfe.wim", nullptr},
      {"\xc0\xaf"
       "boot.wim",
       nullptr},                          // an overlong '/'
      {"\xed\xa0\x80.wim", nullptr},      // a surrogate
      {"\xf4\x90\x80\x80.wim", nullptr},  // above U+10FFFF
      {"boot\xc3", nullptr},              // cut short
      {"\xc3\xa9t\xc3\xa9.wim", "\xc3\xa9t\xc3\xa9.wim"},
  };
  for (const auto& c : cases) {
    const auto path = safeEntryPath(c.name);
    if (!c.expected) {
      // The name is streamed so a failure shows which case broke; raw bytes may print garbled.
      EXPECT_FALSE(path) << c.name;
    } else {
      ASSERT_TRUE(path) << c.name;
      // The result is compared in generic form, so backslash input must come back with forward
      // slashes.
      EXPECT_EQ(path->generic_u8string(), c.expected) << c.name;
    }
  }
}

TEST(UnpackPackage, UnpacksNestedFoldersAndReportsTheImageEntry) {
  ScratchFolder folder;
  // A file after the image must not be taken for it.
  writeBytes(folder / "winpex64.zip", zipArchive({{"winpe/", ""},
                                                  {"winpe/readme.txt", "hello"},
                                                  {"winpe/sources/boot.WIM", "WIM image"},
                                                  {"winpe/sources/notes.txt", "after the image"}}));
  // The image is matched without regard to case, since the entry is "boot.WIM". The later
  // notes.txt must not replace it.
  std::filesystem::path image;
  EXPECT_EQ(UnpackPackage(folder / "winpex64.zip", folder.path(), image), UnpackResult::Unpacked);
  EXPECT_EQ(image, folder / "winpe" / "sources" / "boot.WIM");
  EXPECT_EQ(readBytes(folder / "winpe/sources/boot.WIM"), "WIM image");
  EXPECT_EQ(readBytes(folder / "winpe/readme.txt"), "hello");
  EXPECT_EQ(readBytes(folder / "winpe/sources/notes.txt"), "after the image");
}

TEST(UnpackPackage, FailuresAndRefusals) {
  struct Case {
    const char* name;
    std::string zip;
    UnpackResult result;
  };
  std::string corruptData = zipArchive({{"boot.wim", "0123456789"}});
  // A stored entry's data begins after the 30-byte local header and the 8-byte name "boot.wim".
  // Byte 41 is therefore the fourth data byte, and flipping it breaks the CRC without changing any
  // size.
  corruptData[30 + 8 + 3] ^= 0x55;  // a byte of the stored data: the CRC no longer matches
  const Case cases[] = {
      {"empty archive", zipArchive({}), UnpackResult::OpenZipFailed},  // minizip opens no zip without entries
      {"only a folder", zipArchive({{"winpe/", ""}}), UnpackResult::Unpacked},
      {"no image", zipArchive({{"readme.txt", "no image here"}, {"wim", "x"}, {".wim", "x"}}), UnpackResult::Unpacked},
      {"not a zip", "this is not a zip archive at all", UnpackResult::OpenZipFailed},
      {"corrupt data", corruptData, UnpackResult::EntryFailed},
      {"climbs out", zipArchive({{"ok.txt", "x"}, {"../escaped.txt", "evil"}}), UnpackResult::EntryFailed},
      {"absolute", zipArchive({{"/escaped.txt", "evil"}}), UnpackResult::EntryFailed},
  };
  for (const auto& c : cases) {
    ScratchFolder outer;
    const auto folder = outer / "unpack";
    std::filesystem::create_directories(folder);
    writeBytes(folder / "package.zip", c.zip);
    // The image is seeded with "stale" so a successful unpack that finds no image must be seen to
    // clear it.
    std::filesystem::path image = "stale";
    EXPECT_EQ(UnpackPackage(folder / "package.zip", folder, image), c.result) << c.name;
    // Only archives that unpacked are checked for an empty image. In the "no image" case, names
    // "wim" and ".wim" were not taken for the image.
    if (c.result != UnpackResult::Unpacked) continue;
    EXPECT_TRUE(image.empty()) << c.name;
  }
  // Nothing lands outside the unpack folder.
  ScratchFolder outer;
  std::filesystem::create_directories(outer / "unpack");
  writeBytes(outer / "unpack/package.zip", zipArchive({{"../escaped.txt", "evil"}}));
  std::filesystem::path image;
  // The result is ignored here. The check is only that the refused entry left no file beside the
  // unpack folder.
  UnpackPackage(outer / "unpack/package.zip", outer / "unpack", image);
  EXPECT_FALSE(std::filesystem::exists(outer / "escaped.txt"));
}

TEST(UnpackPackage, MissingArchiveIsAnOpenFailure) {
  ScratchFolder folder;
  std::filesystem::path image;
  // A missing archive reports the same OpenZipFailed as an archive that is not a zip.
  EXPECT_EQ(UnpackPackage(folder / "missing.zip", folder.path(), image), UnpackResult::OpenZipFailed);
}

}  // namespace
}  // namespace velmora
