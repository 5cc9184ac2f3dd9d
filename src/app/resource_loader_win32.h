// The program's resources for res: URLs.
#pragma once

#include <windows.h>

#include "app/page_host.h"

namespace velmora {

class Win32ResourceLoader final : public ResourceLoader {
 public:
  explicit Win32ResourceLoader(HMODULE module) : m_module(module) {}
  std::string_view load(const LoadTarget& target) override;

 private:
  HMODULE m_module;
};

}  // namespace velmora
