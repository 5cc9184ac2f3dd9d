// What Velmora.exe --test-hooks changes, all of it: the page's tests against
// the real program reach flows this machine's workers cannot produce.
#pragma once

#include "app/native_call_table.h"

namespace velmora {

// Puts stand-ins in the place of the rows whose workers do not exist yet
// (MakeWinToGo, CheckPEAutoRun) and of PowerOperate, which would
// really ask the system to shut down. Each logs one line,
// "test hook: <name> [<arguments>]", with the arguments the real row hands
// on (worker_arguments.h; PowerOperate's code as a page value in JSON).
void useTestHookRows(WorkerRows& rows);

}  // namespace velmora
