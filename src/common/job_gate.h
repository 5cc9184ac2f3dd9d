// One job at a time, kept by the native side. The rows that start a job
// (MakeWinToGo, MakePE, DownloadFile, GetInstallName) take the gate without
// waiting; while it is held every other job is refused at once. The job's
// body runs on a thread of its own that lets go of the gate when the body
// returns or throws.
//
//   auto pass = gate.tryEnter("DownloadFile", &running);
//   if (!pass) return refused;                       // `running` names the job
//   std::move(*pass).run([=] { download.run(url, folder); });
//
// The gate also keeps what a page that connects must learn: which job runs
// and its last progress.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace velmora {

class JobGate {
 public:
  struct State {
    std::string job;        // empty: the gate is free
    int percent = 0;        // the job's last progress, 0 to 100
    bool reported = false;  // the job sent its final notification
    bool operator==(const State& other) const {
      return job == other.job && percent == other.percent && reported == other.reported;
    }
  };
  // Called after every change, on the thread that made it; calls never
  // overlap, and each gets the state as it is when the call is made.
  using Observer = std::function<void(const State&)>;

  // The right to run one job; the gate is held while a pass lives.
  class Pass {
   public:
    Pass(Pass&& other) noexcept;
    Pass& operator=(Pass&& other) noexcept;
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    ~Pass();

    const std::string& job() const { return m_job; }
    // Runs `body` on a new detached thread that holds this pass until the
    // body has returned (an exception it throws is swallowed there). False
    // when no thread could be started: the gate is free again.
    bool run(std::function<void()> body) &&;

   private:
    friend class JobGate;
    Pass(JobGate* gate, std::string job) : m_gate(gate), m_job(std::move(job)) {}
    void release();

    JobGate* m_gate = nullptr;
    std::string m_job;
  };

  JobGate() = default;
  JobGate(const JobGate&) = delete;
  JobGate& operator=(const JobGate&) = delete;

  // A pass for job `name` when no job runs. Never waits: while a job runs it
  // returns empty and, when `running` is given, writes that job's name there.
  std::optional<Pass> tryEnter(const std::string& name, std::string* running = nullptr);

  // True while a pass lives (a job runs, or its body is still ending).
  bool busy() const;
  State state() const;

  // The running job's progress; values outside 0 to 100 are ignored, and so
  // is any call while the gate is free.
  void setProgress(int percent);
  // The running job sent its final notification (its result): a page that
  // connects from now on finds no job running, though the gate stays held
  // until the body returns.
  void setReported();

  void setObserver(Observer observer);

 private:
  void leave();
  void changed();

  mutable std::mutex m_lock;
  State m_state;
  // Serialises the observer's calls, so that the last one carries the
  // latest state whatever thread made it.
  std::mutex m_observerLock;
  Observer m_observer;
};

// The log line of a refused job: "<job> refused: <running> is still running".
std::string jobRefusedLine(const std::string& job, const std::string& running);

}  // namespace velmora
