// A typed GetProcAddress: the function of that name in the module, or null.
#pragma once

#include <windows.h>

namespace velmora {

template <typename Function>
Function procAddress(HMODULE module, const char* name) {
  // Why: a cast through void(*)() is the sanctioned way between function
  // pointer types; casting FARPROC directly draws -Wcast-function-type.
  return module ? reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace velmora
