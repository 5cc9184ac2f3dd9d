// Shutting down, restarting, hibernating or sleeping on the page's request.
// The calls that act on the machine sit behind PowerSystem, so tests never
// power anything off.
#pragma once

#include "common/script_value.h"

namespace velmora {

// Operation codes the page sends.
enum class PowerOperation : int { ShutDown = 1, Restart = 2, Hibernate = 3, Sleep = 4 };

// Results the page sees; never renumbered.
enum PowerOperateResult : int {
  kPowerRequested = 0,      // privilege enabled, operation requested
  kPowerTokenFailed = -1,   // the process token could not be opened
  kPowerLookupFailed = -2,  // the shutdown privilege could not be looked up
  kPowerAdjustFailed = -3,  // the privilege could not be enabled
  kPowerBadCode = -4,       // not an integer, or not 1 to 4
};

class PowerSystem {
 public:
  virtual ~PowerSystem() = default;
  // Enables the shutdown privilege in this process's token: kPowerRequested,
  // or the failure code of the step that failed.
  virtual int enableShutdownPrivilege() = 0;
  // Asks for a shutdown of this machine, at once, without forcing
  // applications closed; with `restart`, restarts afterwards.
  virtual void initiateShutdown(bool restart) = 0;
  // Asks for hibernation (`suspend` false) or sleep (`suspend` true), forced.
  virtual void setSystemPowerState(bool suspend) = 0;
};

// The page's PowerOperate: checks the code, enables the privilege and asks
// for the operation. Whether the system then does it is not looked at.
int PowerOperate(const ScriptValue& code, PowerSystem& system);

// The same on this machine (Windows build).
int PowerOperate(const ScriptValue& code);

}  // namespace velmora
