// Starting a job from a row of the native call table: one job at a time
// (common/job_gate.h). A refused row answers the page at once.
#pragma once

#include <functional>
#include <string>

#include "common/job_gate.h"

namespace velmora {

// What a job row returns to the page when a job is already running.
inline constexpr int kJobRefused = -1;

// Runs `body` on the gate's worker thread when no job runs and returns 0.
// Otherwise writes "<name> refused: <running job> is still running" to the
// program log and returns kJobRefused without waiting; kJobRefused too when
// no thread could be started (logged).
int startJob(JobGate& gate, const std::string& name, std::function<void()> body);

}  // namespace velmora
