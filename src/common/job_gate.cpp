/*
 * Implements the one-job gate. tryEnter claims the state under a lock and returns a Pass, and the
 * Pass runs the body on a detached thread, freeing the gate when its last owner goes. Every change
 * reports to the observer once the state lock is dropped, with the observer lock taken before the
 * state lock.
 */
#include "common/job_gate.h"

#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace velmora {

JobGate::Pass::Pass(Pass&& other) noexcept
    : m_gate(std::exchange(other.m_gate, nullptr)), m_job(std::move(other.m_job)) {}

JobGate::Pass& JobGate::Pass::operator=(Pass&& other) noexcept {
  if (this != &other) {
    release();
    m_gate = std::exchange(other.m_gate, nullptr);
    m_job = std::move(other.m_job);
  }
  return *this;
}

JobGate::Pass::~Pass() { release(); }

void JobGate::Pass::release() {
  // Clearing m_gate first means a moved-from or already released pass leaves the gate alone.
  if (JobGate* gate = std::exchange(m_gate, nullptr)) gate->leave();
}

bool JobGate::Pass::run(std::function<void()> body) && {
  // A shared pointer lets the thread own the pass; if starting the thread throws, `held` dies on
  // return and the gate is freed.
  auto held = std::make_shared<Pass>(std::move(*this));
  try {
    std::thread([held, body = std::move(body)]() mutable {
      try {
        body();
      } catch (...) {
        // Workers report through their notifications; an escaped exception
        // must neither end the process nor keep the gate.
      }
      // The pass goes with the last copy of `held`, here.
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

std::optional<JobGate::Pass> JobGate::tryEnter(const std::string& name, std::string* running) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_state.job.empty()) {
      if (running) *running = m_state.job;
      return std::nullopt;
    }
    // An empty name is stored as "job" so the state still reads as held.
    m_state = State{name.empty() ? std::string("job") : name, 0, false};
  }
  changed();
  return Pass(this, name);
}

bool JobGate::busy() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return !m_state.job.empty();
}

JobGate::State JobGate::state() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_state;
}

void JobGate::setProgress(int percent) {
  if (percent < 0 || percent > 100) return;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Repeating the current percent makes no change and calls no observer.
    if (m_state.job.empty() || m_state.percent == percent) return;
    m_state.percent = percent;
  }
  changed();
}

void JobGate::setReported() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_state.job.empty() || m_state.reported) return;
    m_state.reported = true;
  }
  changed();
}

void JobGate::setObserver(Observer observer) {
  std::lock_guard<std::mutex> guard(m_observerLock);
  m_observer = std::move(observer);
}

void JobGate::leave() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_state = State{};
  }
  changed();
}

void JobGate::changed() {
  std::lock_guard<std::mutex> guard(m_observerLock);
  // The observer must not set a new observer or change this gate, since m_observerLock is not
  // recursive.
  if (m_observer) m_observer(state());
}

std::string jobRefusedLine(const std::string& job, const std::string& running) {
  return job + " refused: " + running + " is still running";
}

}  // namespace velmora
