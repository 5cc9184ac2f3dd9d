// The Windows side of the power operations: the process token's shutdown
// privilege, the shutdown request and the power-state request.
#pragma once

#include "power/power_operate.h"

namespace velmora {

class Win32PowerSystem final : public PowerSystem {
 public:
  int enableShutdownPrivilege() override;
  void initiateShutdown(bool restart) override;
  void setSystemPowerState(bool suspend) override;
};

}  // namespace velmora
