// Telling a folder link from a folder in a directory listing.
#pragma once

#include <cstdint>

namespace velmora {

// Whether a listed entry with these attributes and reparse tag (the tag a
// find-first/find-next listing reports) is a link to elsewhere: a reparse
// point whose tag is a name surrogate (junctions, symbolic links), or one
// whose tag is unknown. Other reparse points, such as cloud-sync
// placeholders, are folders of the tree.
bool isFolderLink(std::uint32_t attributes, std::uint32_t reparseTag);

}  // namespace velmora
