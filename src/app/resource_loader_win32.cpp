/*
 * Finds a named resource in the module and returns its bytes as a view into the loaded module,
 * with no copy made.
 */
#include "app/resource_loader_win32.h"

namespace velmora {

std::string_view Win32ResourceLoader::load(const LoadTarget& target) {
  if (target.kind != LoadTarget::Kind::Resource) return {};
  const LPCWSTR type = target.htmlType ? RT_HTML : target.typeName.c_str();
  HRSRC found = FindResourceW(m_module, target.name.c_str(), type);
  if (!found) return {};
  HGLOBAL loaded = LoadResource(m_module, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  const DWORD size = SizeofResource(m_module, found);
  // A missing, unlockable or zero-length resource all give an empty view, so a caller cannot tell
  // them apart.
  if (!bytes || size == 0) return {};
  return std::string_view(static_cast<const char*>(bytes), size);
}

}  // namespace velmora
