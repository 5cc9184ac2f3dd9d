/*
 * Checks the page's code, enables the shutdown privilege through PowerSystem, then issues exactly
 * one of four requests. After the code has passed the check, only the privilege step can change
 * the result.
 */
#include "power/power_operate.h"

namespace velmora {

int PowerOperate(const ScriptValue& code, PowerSystem& system) {
  if (!code.isInteger()) return kPowerBadCode;
  const int operation = code.intOr(0);
  // The check relies on ShutDown and Sleep being the lowest and highest codes, so 0 or 5 give
  // kPowerBadCode before the privilege is touched.
  if (operation < static_cast<int>(PowerOperation::ShutDown) || operation > static_cast<int>(PowerOperation::Sleep)) {
    return kPowerBadCode;
  }
  const int privilege = system.enableShutdownPrivilege();
  if (privilege != kPowerRequested) return privilege;
  switch (static_cast<PowerOperation>(operation)) {
    case PowerOperation::ShutDown:
      system.initiateShutdown(false);
      break;
    case PowerOperation::Restart:
      system.initiateShutdown(true);
      break;
    case PowerOperation::Hibernate:
      system.setSystemPowerState(false);
      break;
    case PowerOperation::Sleep:
      system.setSystemPowerState(true);
      break;
  }
  return kPowerRequested;
}

}  // namespace velmora
