// Downloading the PE package and unpacking it: the DownloadFile job.
//
// One download runs at a time. Attempts continue the target file with a
// range request from the bytes already received; the retry budget is shared
// by all downloads of a program run (six tries for the first download that
// keeps failing, fewer for later ones). The page hears DownloadPro while the
// transfer runs, then ShowDownWimPath (or StopCurrentOption after a stop).
// The job takes no lock: it reads and writes no disk list, and the one-job
// rule keeps it apart from the disk jobs.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/notifier.h"
#include "common/stop_requests.h"
#include "migration/transfer_pacer.h"

namespace velmora {

struct DownloadOptions {
  std::wstring caFile;  // trusted CA file; empty: the system's trust store
  // The speed cap, held by the write callback; 0: none.
  long maxRecvBytesPerSecond = 614400;
  long connectTimeoutSeconds = 10;
  // A transfer that delivers nothing for this long fails (and is retried).
  long stallSeconds = 60;
  // The clock the speed cap waits on; null: the system clock.
  Clock* clock = nullptr;
};

class PeDownload {
 public:
  static constexpr int kRetryBudget = 5;

  // The download stop request of `stops` (set by Stop("download")) ends the job.
  PeDownload(Notifier& notifier, StopRequests& stops, DownloadOptions options);

  // Takes on a new job: clears the download stop request, once, so that a
  // Stop pressed from now on, even before the transfer starts, is kept.
  void accept();
  // The whole job on the calling thread: download into "<folder>/<package>",
  // unpack it there, report to the page. A stop request is looked at before
  // every attempt and after it.
  void run(const std::wstring& url, const std::wstring& folder);
  // accept(), then the job on a detached thread of its own.
  void start(const std::wstring& url, const std::wstring& folder);

  // One attempt; the libcurl result code, or -1 when no transfer could be
  // set up or the target file cannot be opened.
  int downloadToFile(const std::string& url, const std::filesystem::path& target);

  std::int64_t receivedBytes() const { return m_received; }

 private:
  void job(const std::wstring& url, const std::wstring& folder);
  std::size_t onData(const char* data, std::size_t length);
  bool onProgress(std::int64_t total, std::int64_t now);
  void sendProgress(ScriptValue percent);

  static std::size_t writeCallback(char* data, std::size_t size, std::size_t count, void* self);
  static int progressCallback(void* self, std::int64_t total, std::int64_t now, std::int64_t, std::int64_t);

  Notifier& m_notifier;
  StopRequests& m_stops;
  DownloadOptions m_options;
  TransferPacer m_pacer;

  // State of the running attempt, touched only by the job's thread.
  std::ofstream* m_file = nullptr;
  std::filesystem::path m_currentTarget;
  void* m_curl = nullptr;
  std::optional<std::string> m_pageError;
  std::int64_t m_received = 0;
  std::int64_t m_rangeStart = 0;
  bool m_firstDataOfAttempt = true;
  int m_lastPercent = 0;
  bool m_transferComplete = false;
  // Program-run state.
  int m_progressCalls = 0;
  int m_attemptBudget = 0;
};

// "%s/%s": the folder and the URL's last path segment.
std::wstring downloadTargetPath(const std::wstring& url, const std::wstring& folder);

}  // namespace velmora
