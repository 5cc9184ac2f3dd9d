/*
 * Fills a buffer from the system's preferred generator through BCryptGenRandom and writes each
 * byte as two lower-case hex digits.
 */
#include <windows.h>
#include <bcrypt.h>

#include <vector>

#include "engine/random_win32.h"

namespace velmora::engine {

std::optional<std::string> randomHex(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  // Any status that is not a success gives nullopt.
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, buffer.data(), static_cast<ULONG>(buffer.size()),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return std::nullopt;
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : buffer) {
    // The high nibble comes first, so the byte 0x3F gives "3f" and the text is twice `bytes` long.
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 15]);
  }
  return out;
}

}  // namespace velmora::engine
