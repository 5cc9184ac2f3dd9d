/*
 * Provides ASCII-only case folding and conversions between wide text and UTF-8. When wchar_t is 16
 * bits, toUtf8 joins surrogate pairs into one code point and replaces unpaired surrogates with
 * U+FFFD, so it never fails. fromUtf8 is strict: it rejects any malformed, overlong, surrogate or
 * out-of-range sequence as a whole, and splits code points above U+FFFF back into surrogate pairs
 * on 16-bit wchar_t.
 */
#include "common/text.h"

namespace velmora {

namespace {
// Only A to Z change; every other character, accented letters included, is left as it is.
wchar_t lowerAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }
}  // namespace

std::wstring toLowerAscii(std::wstring_view text) {
  std::wstring out(text);
  for (auto& c : out) c = lowerAscii(c);
  return out;
}

// Strings of different length never match, so the loop can index both by the same i.
bool equalsIgnoreCaseAscii(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The number of bytes follows the code point's range. For U+00E9: 0xC0|(0xE9>>6) = 0xC3, then
// 0x80|(0xE9&0x3F) = 0xA9.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void appendWide(std::wstring& out, char32_t c) {
  if constexpr (sizeof(wchar_t) == 2) {
    // This splits a code point above U+FFFF into a pair. For U+1F600: 0xF600>>10 = 0x3D gives
    // 0xD83D, and 0xF600&0x3FF = 0x200 gives 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
      return;
    }
  }
  out.push_back(static_cast<wchar_t>(c));
}

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

std::string toUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = static_cast<char32_t>(text[i]);
    if constexpr (sizeof(wchar_t) == 2) {
      // A high surrogate joins with a following low one. A high surrogate at the end of the text,
      // or followed by anything else, stays alone and becomes U+FFFD below.
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
        const char32_t low = static_cast<char32_t>(text[i + 1]);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        }
      }
    }
    // A value above 0x10FFFF can only come from a 32-bit wchar_t.
    if (isSurrogate(c) || c > 0x10FFFF) c = kReplacement;
    appendUtf8(out, c);
  }
  return out;
}

std::optional<std::wstring> fromUtf8(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    int length = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    // The lead byte fixes the sequence length and its payload bits. minimum is the smallest code
    // point that length may carry, which is how overlong forms are caught.
    if (lead < 0x80) {
      length = 1;
      c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      c = lead & 0x1F;
      minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      c = lead & 0x0F;
      minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      c = lead & 0x07;
      minimum = 0x10000;
    } else {
      // A continuation byte (0x80 to 0xBF) or a byte of 0xF8 or above cannot start a sequence.
      return std::nullopt;
    }
    // A sequence cut off by the end of the text is rejected.
    if (i + static_cast<std::size_t>(length) > text.size()) return std::nullopt;
    for (int k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (next & 0x3F);
    }
    // C0 80 decodes to 0, below the minimum of 0x80, so it is rejected as overlong. ED A0 80
    // decodes to the surrogate 0xD800 and is rejected as well.
    if (c < minimum || isSurrogate(c) || c > 0x10FFFF) return std::nullopt;
    appendWide(out, c);
    i += static_cast<std::size_t>(length);
  }
  return out;
}

}  // namespace velmora
