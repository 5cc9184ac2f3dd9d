// Where the bytes of a URL the page needs come from: a resource of the
// program ("res:"), an item of the packed interface ("this://app/"), or the
// engine's own means (any other URL).
#pragma once

#include <string>
#include <string_view>

namespace velmora {

struct LoadTarget {
  enum class Kind {
    Discard,        // nothing to load: LOAD_DISCARD
    Resource,       // a resource of the program: `name`, of type RT_HTML or `typeName`
    ArchiveItem,    // an item of the packed interface: `name` is its path
    LeaveToEngine,  // LOAD_OK without data
  };
  Kind kind = Kind::Discard;
  std::wstring name;
  bool htmlType = false;  // RT_HTML
  std::wstring typeName;  // the resource type name when not htmlType
};

// The load-data rules; prefixes compare case-sensitively.
//   res:[res:][//]name[.ext]  -> resource `name` (at most 260 characters before
//                                the cut); RT_HTML with no extension or HTML/HTM,
//                                else the type named by the extension
//   this://app/[//]path       -> archive item `path`
LoadTarget resolveLoadUrl(std::wstring_view url);

}  // namespace velmora
