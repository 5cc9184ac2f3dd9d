// Loads the engine layer: VelmoraEngine.dll from the program's own folder
// (never the current directory or the search path), and its table.
#pragma once

#include <string>

#include "engine/engine_api.h"

namespace velmora {

// The table of the library in `folder`; null when the library, its export or
// a table of this version is missing. The library stays loaded.
const EngineApi* loadEngineFrom(const std::wstring& folder);

// The program's engine, loaded once (thread-safe). When there is none the
// process ends at once with exit code -1, before any window; no message.
const EngineApi& engineApi();

}  // namespace velmora
