#include "common/stop_requests.h"

namespace velmora {

StopRequests& stopRequests() {
  static StopRequests requests;
  return requests;
}

void AcknowledgeStop(StopRequests& requests, Notifier& notifier) {
  // Why clear first: if the page function fails the request must not stay
  // set, or the next job would stop at its first checkpoint; and two workers
  // acknowledging together send one notification, not two.
  if (requests.takeJobStop()) notifier.callScript("LoadingStopWin", {ScriptValue::integer(0)});
}

void AcknowledgeStop(Notifier& notifier) { AcknowledgeStop(stopRequests(), notifier); }

}  // namespace velmora
