/*
 * Forwards notifications to another notifier and keeps what a page that connects later must learn.
 * Each callScript first records the call: final notifications mark the job reported in the
 * JobGate, progress notifications set its percent, and the last disk list and an automatic-mode
 * announcement are kept under m_lock. stateJson replays these as a JSON array of page calls,
 * adding a running-job call, and publish passes it to the publisher set with setPublisher, under
 * m_publishLock.
 */
#include "app/page_state.h"

#include <cmath>

#include "common/script_value_json.h"
#include "common/text.h"

namespace velmora {

namespace {

// The notifications that carry a job's result: after one of them a page
// that connects finds no job running.
bool isFinalNotification(const std::string& name, const std::vector<ScriptValue>& arguments) {
  // Checked before progress, so MakePeProc(100) marks the job reported instead of setting its
  // percent.
  static const char* const kFinals[] = {"MakeWinToGoFinish",    "MakePeFail",      "ShowDownWimPath",
                                        "StopCurrentOption",    "InstallFileInfo", "FindInstallFileFail",
                                        "GetPartitionWimFinish"};
  for (const char* final : kFinals) {
    if (name == final) return true;
  }
  // MakePeProc(100) is the PE builder's success.
  return name == "MakePeProc" && arguments.size() == 1 && arguments[0].intOr(-1) == 100;
}

// The percent a progress notification carries; empty for any other.
std::optional<int> progressOf(const std::string& name, const std::vector<ScriptValue>& arguments) {
  const ScriptValue* value = nullptr;
  if (name == "MakeWinToGoProce" && arguments.size() == 2) value = &arguments[1];
  if (name == "MakePeProc" && arguments.size() == 1) value = &arguments[0];
  if (name == "DownloadPro" && arguments.size() == 1) {
    // DownloadPro carries either the percent itself or an array whose first element is it; an
    // empty array gives none.
    value = arguments[0].type() == ScriptValue::Type::Array
                ? (arguments[0].elements().empty() ? nullptr : &arguments[0].elements()[0])
                : &arguments[0];
  }
  if (!value) return std::nullopt;
  if (value->isInteger()) return value->intOr(0);
  // The download's completion is the float 100.
  if (value->type() == ScriptValue::Type::Float && std::isfinite(value->floatValue())) {
    // Truncated towards zero, for example 99.7 gives 99.
    return static_cast<int>(value->floatValue());
  }
  return std::nullopt;
}

std::string pageCall(const std::string& name, const std::vector<ScriptValue>& arguments) {
  return "{\"name\":\"" + name + "\",\"args\":" + encodeScriptValues(arguments) + "}";
}

}  // namespace

PageStateNotifier::PageStateNotifier(Notifier& view, JobGate& jobs) : m_view(view), m_jobs(jobs) {}

void PageStateNotifier::setPublisher(Publish publish) {
  {
    std::lock_guard<std::mutex> guard(m_publishLock);
    m_publish = std::move(publish);
  }
  // Publishes at once, so a new publisher gets the current state without waiting for the next
  // notification.
  this->publish();
}

void PageStateNotifier::publish() {
  std::lock_guard<std::mutex> guard(m_publishLock);
  if (m_publish) m_publish(stateJson());
}

std::string PageStateNotifier::stateJson() const {
  std::string json = "[";
  const auto add = [&json](const std::string& call) {
    // The array starts as "[", size 1, so every call but the first gets a leading comma.
    if (json.size() > 1) json += ",";
    json += call;
  };
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_disks) add(pageCall("RefreshUDiskInfo", *m_disks));
    if (m_autoRun) add(pageCall("AutoRunInfo", *m_autoRun));
  }
  // The job state is read from the gate, outside m_lock.
  const JobGate::State job = m_jobs.state();
  // A job that sent its final notification is left out; after MakeWinToGoFinish, say, no
  // running-job call is replayed.
  if (!job.job.empty() && !job.reported) {
    const auto name = fromUtf8(job.job).value_or(L"job");
    add(pageCall(kJobRunningFunction, {ScriptValue::string(name), ScriptValue::integer(job.percent)}));
  }
  return json + "]";
}

bool PageStateNotifier::record(const std::string& name, const std::vector<ScriptValue>& arguments) {
  // The gate is updated before m_lock is taken, and only kept calls lead to a publish here.
  if (isFinalNotification(name, arguments)) {
    m_jobs.setReported();
  } else if (const auto percent = progressOf(name, arguments)) {
    m_jobs.setProgress(*percent);
  }
  std::lock_guard<std::mutex> guard(m_lock);
  if (name == "RefreshUDiskInfo" && arguments.size() == 1) {
    m_disks = arguments;
    return true;
  }
  // Automatic mode lasts for the life of the program once announced.
  if (name == "AutoRunInfo" && arguments.size() == 1 && arguments[0].type() == ScriptValue::Type::Array &&
      !arguments[0].elements().empty() && arguments[0].elements()[0].intOr(0) == 1) {
    m_autoRun = arguments;
    return true;
  }
  // Every other notification passes through unrecorded.
  return false;
}

ScriptValue PageStateNotifier::callScript(const std::string& name, const std::vector<ScriptValue>& arguments) {
  // The gate's changes are published by its observer.
  if (record(name, arguments)) publish();
  return m_view.callScript(name, arguments);
}

}  // namespace velmora
