#include <windows.h>

#include <mutex>

#include "app/engine_loader_win32.h"
#include "common/paths.h"
#include "common/proc_address_win32.h"

namespace velmora {

const EngineApi* loadEngineFrom(const std::wstring& folder) {
  const std::wstring path = folder + L"\\" + VELMORA_ENGINE_LIBRARY;
  // Why: a full path and LOAD_WITH_ALTERED_SEARCH_PATH, so that neither the
  // library nor what it loads can be picked up from the current directory.
  HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!library) return nullptr;
  const auto entry = procAddress<EngineApiEntry>(library, VELMORA_ENGINE_EXPORT);
  const EngineApi* api = entry ? entry() : nullptr;
  if (!api || api->version != VELMORA_ENGINE_API_VERSION) {
    FreeLibrary(library);
    return nullptr;
  }
  return api;
}

const EngineApi& engineApi() {
  static std::once_flag once;
  static const EngineApi* api = nullptr;
  std::call_once(once, [] { api = loadEngineFrom(programFolder()); });
  if (!api) ExitProcess(static_cast<UINT>(-1));
  return *api;
}

}  // namespace velmora
