/*
 * Asks the gate for a pass. A refusal, or a pass whose run finds no thread, is logged and answered
 * with kJobRefused; otherwise 0 comes back at once.
 */
#include "app/job_rows.h"

#include "log/program_log.h"

namespace velmora {

int startJob(JobGate& gate, const std::string& name, std::function<void()> body) {
  std::string running;
  auto pass = gate.tryEnter(name, &running);
  if (!pass) {
    logDebug("%s", jobRefusedLine(name, running).c_str());
    return kJobRefused;
  }
  if (!std::move(*pass).run(std::move(body))) {
    logDebug("%s could not start: no thread for it", name.c_str());
    return kJobRefused;
  }
  return 0;
}

}  // namespace velmora
