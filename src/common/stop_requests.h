// The two stop requests the page sets through Stop and the workers poll at
// their checkpoints: the job stop request (the Windows To Go job, the PE
// builder, the system capture) and the download stop request. Process-wide,
// clear at start.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/notifier.h"

namespace velmora {

class StopRequests {
 public:
  void requestJobStop() { m_job.store(1); }
  bool jobStopRequested() const { return m_job.load() != 0; }
  // Clears the job stop request; true when it was set.
  bool takeJobStop() { return m_job.exchange(0) != 0; }

  void requestDownloadStop() { m_download.store(1); }
  bool downloadStopRequested() const { return m_download.load() != 0; }
  void clearDownloadStop() { m_download.store(0); }

 private:
  // Why atomics: the UI thread sets these while workers read and clear them.
  std::atomic<std::int32_t> m_job{0};
  std::atomic<std::uint8_t> m_download{0};
};

// The program's stop requests.
StopRequests& stopRequests();

// When the job stop request is set: clears it and tells the page the stop has
// been carried out (LoadingStopWin with 0). Otherwise nothing. Workers call it
// when they act on a stop and at their end; a failure of the page function
// is thrown on as ScriptError, the request is cleared either way.
void AcknowledgeStop(StopRequests& requests, Notifier& notifier);
void AcknowledgeStop(Notifier& notifier);

}  // namespace velmora
