/*
 * Turns NT version numbers into the page's version class by major, then minor, then build.
 */
#include "app/os_version.h"

namespace velmora {

int windowsVersionClass(unsigned major, unsigned minor, unsigned build) {
  build &= 0xFFFFu;
  if (major < 6) return 0;
  if (major == 6) {
    if (minor == 1) return 7;
    if (minor == 3) return 8;
    return 12;
  }
  if (major == 10 && minor == 0) return build <= 21996 ? 10 : 11;
  return 12;
}

}  // namespace velmora
