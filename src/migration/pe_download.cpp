#include "migration/pe_download.h"

#include <curl/curl.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "common/text.h"
#include "log/program_log.h"
#include "migration/zip_unpack.h"

namespace velmora {

namespace {

class CurlHandle {
 public:
  CurlHandle() : m_handle(curl_easy_init()) {}
  ~CurlHandle() {
    if (m_handle) curl_easy_cleanup(m_handle);
  }
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;
  CURL* get() const { return m_handle; }

 private:
  CURL* m_handle;
};

// The page's function failed; the job logs it and ends without further calls.
struct PageFailed {
  std::string text;
};

std::wstring slashesForward(std::wstring path) {
  for (auto& c : path) {
    if (c == L'\\') c = L'/';
  }
  return path;
}

}  // namespace

std::wstring downloadTargetPath(const std::wstring& url, const std::wstring& folder) {
  const auto slash = url.rfind(L'/');
  const std::wstring package = slash == std::wstring::npos ? std::wstring() : url.substr(slash + 1);
  return folder + L"/" + package;
}

PeDownload::PeDownload(Notifier& notifier, StopRequests& stops, DownloadOptions options)
    : m_notifier(notifier),
      m_stops(stops),
      m_options(std::move(options)),
      m_pacer(m_options.clock ? *m_options.clock : systemClock(), m_options.maxRecvBytesPerSecond) {
  static std::once_flag curlReady;
  std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void PeDownload::accept() { m_stops.clearDownloadStop(); }

void PeDownload::start(const std::wstring& url, const std::wstring& folder) {
  accept();
  std::thread([this, url, folder] { run(url, folder); }).detach();
}

void PeDownload::run(const std::wstring& url, const std::wstring& folder) {
  logDebug("----------------PE File Download ----------------------\n");
  try {
    job(url, folder);
  } catch (const ScriptError& error) {
    logDebug("PE download ended: the page failed: %s", error.what());
  } catch (const PageFailed& error) {
    logDebug("PE download ended: the page failed: %s", error.text.c_str());
  }
}

void PeDownload::job(const std::wstring& url, const std::wstring& folder) {
  std::error_code error;
  const std::filesystem::path folderPath(folder);
  if (!std::filesystem::is_directory(folderPath, error)) std::filesystem::create_directory(folderPath, error);

  const std::filesystem::path target(downloadTargetPath(url, folder));
  if (!std::ofstream(target, std::ios::binary | std::ios::trunc)) {
    // The page waits for a result: tell it, rather than leave it running.
    logDebug("pe download error code : %d \n", -1);
    m_notifier.callScript("ShowDownWimPath", {ScriptValue::integer(1), ScriptValue::integer(-1)});
    return;
  }
  m_received = 0;

  const auto stopped = [this] {
    if (!m_stops.downloadStopRequested()) return false;
    m_stops.clearDownloadStop();
    m_notifier.callScript("StopCurrentOption", {});
    return true;
  };
  int code = 0;
  for (;;) {
    if (stopped()) return;
    code = downloadToFile(toAnsi(url), target);
    if (stopped()) return;
    if (m_attemptBudget < kRetryBudget) {
      ++m_attemptBudget;
      if (code != 0) continue;
      break;
    }
    if (code == 0) break;
    logDebug("pe download error code : %d \n", code);
    m_notifier.callScript("ShowDownWimPath", {ScriptValue::integer(1), ScriptValue::integer(code)});
    return;
  }

  logDebug("--------------Decompress WIN File ------------------\n");
  std::filesystem::path imagePath;
  const UnpackResult result = UnpackPackage(target, folderPath, imagePath);
  if (result == UnpackResult::Unpacked && !imagePath.empty()) {
    const std::wstring image = imagePath.wstring();
    m_notifier.callScript("DownloadPro", {ScriptValue::array({ScriptValue::integer(100), ScriptValue::symbol(image)})});
    std::filesystem::remove(target, error);
    m_notifier.callScript("ShowDownWimPath", {ScriptValue::integer(0), ScriptValue::symbol(slashesForward(image))});
    return;
  }
  if (result == UnpackResult::Unpacked) logDebug("Decompress found no .wim image in the package");
  m_notifier.callScript("ShowDownWimPath", {ScriptValue::integer(1), ScriptValue::integer(code)});
}

int PeDownload::downloadToFile(const std::string& url, const std::filesystem::path& target) {
  CurlHandle curl;
  m_lastPercent = 0;
  m_transferComplete = false;
  m_rangeStart = m_received;
  m_firstDataOfAttempt = true;
  const std::string range = std::to_string(m_received) + "-";
  m_pacer.restart();

  std::ofstream file(target, std::ios::binary | std::ios::app);
  if (!curl.get() || !file) return -1;
  m_file = &file;
  m_currentTarget = target;
  m_curl = curl.get();
  m_pageError.reset();

  const std::string caFile = toAnsi(m_options.caFile);
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caFile.empty()) {
    curl_easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
    // Why: a private CA (a company proxy's) publishes no revocation lists;
    // Schannel would refuse every certificate it signed without this.
    curl_easy_setopt(c, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  }
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, m_options.connectTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &PeDownload::writeCallback);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &PeDownload::progressCallback);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
  // An error page is a failed attempt, not a package.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  // A connection that goes silent fails and is retried instead of hanging.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, m_options.stallSeconds);

  const auto started = std::chrono::steady_clock::now();
  const CURLcode code = curl_easy_perform(c);
  file.close();
  m_file = nullptr;
  m_curl = nullptr;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  logDebug("Total time: %lld", static_cast<long long>(elapsed.count()));
  if (m_pageError) throw PageFailed{*m_pageError};
  return static_cast<int>(code);
}

std::size_t PeDownload::onData(const char* data, std::size_t length) {
  if (m_stops.downloadStopRequested()) return 0;
  if (m_firstDataOfAttempt) {
    m_firstDataOfAttempt = false;
    long status = 0;
    curl_easy_getinfo(static_cast<CURL*>(m_curl), CURLINFO_RESPONSE_CODE, &status);
    if (m_rangeStart > 0 && status == 200) {
      // The server ignored the range and sends the whole file again: start
      // the file over instead of appending a second copy.
      m_file->close();
      m_file->open(m_currentTarget, std::ios::binary | std::ios::trunc);
      m_received = 0;
    }
  }
  if (!m_file->write(data, static_cast<std::streamsize>(length)) || !m_file->flush()) return 0;
  // Counted once written, so the next range starts exactly after the file's end.
  m_received += static_cast<std::int64_t>(length);
  // Why here and not libcurl's own limit: libcurl reads up to 100 buffers in
  // one pass before its limit is looked at, and forgets what it owed when its
  // 3-second measuring window starts over, so bursts from a fast server went
  // through at up to twice the cap.
  m_pacer.pace(length);
  return length;
}

bool PeDownload::onProgress(std::int64_t total, std::int64_t now) {
  if (m_stops.downloadStopRequested() || m_pageError) return false;  // abort even while no data flows
  if (total == 0 || m_transferComplete) return true;
  if (m_progressCalls % 20 == 0) {
    const int percent = static_cast<int>(static_cast<double>(now) * 99.0 / static_cast<double>(total));
    if (percent > m_lastPercent && percent < 100) {
      sendProgress(ScriptValue::integer(percent));
      m_lastPercent = percent;
    }
  }
  if (now == total && m_lastPercent > 0) {
    sendProgress(ScriptValue::floating(100.0));
    m_lastPercent = 0;
    // libcurl reports the finished transfer more than once; 100 is final.
    m_transferComplete = true;
    return !m_pageError;
  }
  ++m_progressCalls;
  return !m_pageError;
}

void PeDownload::sendProgress(ScriptValue percent) {
  try {
    m_notifier.callScript("DownloadPro", {ScriptValue::array({std::move(percent)})});
  } catch (const ScriptError& error) {
    // Exceptions must not cross libcurl: remember it, end the transfer.
    m_pageError = error.what();
  }
}

std::size_t PeDownload::writeCallback(char* data, std::size_t size, std::size_t count, void* self) {
  return static_cast<PeDownload*>(self)->onData(data, size * count);
}

int PeDownload::progressCallback(void* self, std::int64_t total, std::int64_t now, std::int64_t, std::int64_t) {
  return static_cast<PeDownload*>(self)->onProgress(total, now) ? 0 : 1;
}

}  // namespace velmora
