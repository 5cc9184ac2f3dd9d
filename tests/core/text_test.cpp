/*
 * Checks the UTF-8 conversions. toUtf8 and fromUtf8 round-trip text from both the basic and
 * supplementary planes. fromUtf8 returns nullopt for malformed bytes instead of substituting, and
 * toUtf8 writes U+FFFD for an unpaired surrogate.
 */
#include "common/text.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Utf8, RoundTripsEveryPlane) {
  const std::wstring text = L"Disk \u00e9\u4e2d \U0001F4BE end";
  const std::string utf8 = toUtf8(text);
  // The four-byte sequence shows the supplementary character is encoded whole, whether wchar_t
  // holds it as a surrogate pair or as one unit.
  EXPECT_EQ(utf8, "Disk \xc3\xa9\xe4\xb8\xad \xf0\x9f\x92\xbe end");
  EXPECT_EQ(fromUtf8(utf8), text);
}

TEST(Utf8, RefusesMalformedBytes) {
  const char* malformed[] = {
      "\xc3",              // cut short
      "\xc0\xaf",          // overlong '/'
      "\xed\xa0\x80",      // a surrogate
      "\xf4\x90\x80\x80",  // above U+10FFFF
      "\x80",              // a lone continuation byte
      "\xff",
  };
  // Each row breaks a different UTF-8 rule, and none may decode to some character.
  for (const char* bytes : malformed) EXPECT_EQ(fromUtf8(bytes), std::nullopt) << bytes;
}

TEST(Utf8, LoneSurrogateBecomesReplacementCharacter) {
  // With a 16-bit wchar_t, 0xD800 is a high surrogate that the following 'x' cannot complete. With
  // a 32-bit wchar_t it is an invalid code point on its own. Either way it becomes the three bytes
  // of U+FFFD.
  if constexpr (sizeof(wchar_t) == 2) {
    const std::wstring lone(1, static_cast<wchar_t>(0xD800));
    EXPECT_EQ(toUtf8(lone + L"x"), "\xef\xbf\xbdx");
  } else {
    EXPECT_EQ(toUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xef\xbf\xbd");
  }
}

}  // namespace
}  // namespace velmora
