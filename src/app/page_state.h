// The notifier the workers get. It passes every notification on to the view
// and keeps what a page that (re)connects must learn before any notification
// reaches it: the last USB disk list, the automatic mode, and the job that
// runs with its last progress (kept by the job gate). That state is a list
// of page calls, published as JSON before the notification that changed it
// goes on, so that a page connecting in between never misses a change:
//
//   [{"name":"RefreshUDiskInfo","args":[0]},{"name":"JobRunning","args":["MakeWinToGo",42]}]
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/job_gate.h"
#include "common/notifier.h"

namespace velmora {

class PageStateNotifier final : public Notifier {
 public:
  using Publish = std::function<void(const std::string& stateJson)>;

  // `view` is the notifier of the view that shows the page (the page through
  // the engine, or the native view); both must outlive this object.
  PageStateNotifier(Notifier& view, JobGate& jobs);

  // Where the state goes; called again with the current state at once.
  void setPublisher(Publish publish);
  // Publishes the current state; the gate's observer calls it.
  void publish();
  // The state as a JSON array of {"name", "args"} page calls.
  std::string stateJson() const;

  ScriptValue callScript(const std::string& name, const std::vector<ScriptValue>& arguments) override;

 private:
  // Records what the notification changes; true when the recorded calls
  // (not the gate) changed.
  bool record(const std::string& name, const std::vector<ScriptValue>& arguments);

  Notifier& m_view;
  JobGate& m_jobs;

  mutable std::mutex m_lock;
  std::optional<std::vector<ScriptValue>> m_disks;
  std::optional<std::vector<ScriptValue>> m_autoRun;

  std::mutex m_publishLock;
  Publish m_publish;
};

// The page function that tells a connecting page which job runs: JobRunning
// with the row name of the job and its last progress in percent.
inline constexpr char kJobRunningFunction[] = "JobRunning";

}  // namespace velmora
