/*
 * Decides from listing attributes and reparse tag whether an entry is a link rather than a real
 * folder.
 */
#include "common/folder_link.h"

namespace velmora {

bool isFolderLink(std::uint32_t attributes, std::uint32_t reparseTag) {
  constexpr std::uint32_t kReparsePoint = 0x400;        // FILE_ATTRIBUTE_REPARSE_POINT
  constexpr std::uint32_t kNameSurrogate = 0x20000000;  // IsReparseTagNameSurrogate
  if ((attributes & kReparsePoint) == 0) return false;
  return reparseTag == 0 || (reparseTag & kNameSurrogate) != 0;
}

}  // namespace velmora
