/*
 * Carries notifications from native code to a page and their outcomes back. notify queues an
 * event. The page, holding the one open session, pulls events with nextEvent and answers each by
 * id with reply. runOnUiThread hands work to the UI thread, which runs it in runUiTasks or while
 * it waits inside notify. All state sits under m_lock, and every change wakes all waiters on
 * m_changed. shutdown ends every waiter with NotDelivered or a dropped task.
 */
#include "engine/bridge.h"

#include <utility>

namespace velmora::engine {

Bridge::Bridge(Clock& clock, std::function<std::string()> newSessionId)
    : m_clock(clock), m_newSessionId(std::move(newSessionId)), m_uiThread(std::this_thread::get_id()) {}

void Bridge::setUiThread(std::thread::id id) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_uiThread = id;
}

void Bridge::setWakeUi(std::function<void()> wake) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_wakeUi = std::move(wake);
}

void Bridge::setGrace(std::chrono::milliseconds grace) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_grace = grace;
}

std::optional<std::string> Bridge::openChannel() {
  std::lock_guard<std::mutex> guard(m_lock);
  // Only one session at a time. A second page gets nothing until the first closes.
  if (m_shutDown || m_session) return std::nullopt;
  m_session = m_newSessionId();
  m_hadPage = true;
  m_changed.notify_all();
  return m_session;
}

void Bridge::closeChannel(const std::string& session) {
  std::lock_guard<std::mutex> guard(m_lock);
  // A close for a session that has been replaced or is already closed changes nothing.
  if (m_session != session) return;
  m_session.reset();
  // The page's grace period is counted from this moment.
  m_leftAt = m_clock.now();
  for (auto it = m_sent.begin(); it != m_sent.end();) {
    // Events already handed to the closing page finish as NotDelivered. Events still queued stay
    // queued for the next session.
    if (it->second->session == session) {
      finish(*it->second, {NotifyOutcome::NotDelivered, {}});
      it = m_sent.erase(it);
    } else {
      ++it;
    }
  }
  m_changed.notify_all();
}

bool Bridge::isCurrent(const std::string& session) const {
  std::lock_guard<std::mutex> guard(m_lock);
  return !m_shutDown && m_session == session;
}

Bridge::Next Bridge::nextEvent(const std::string& session, std::chrono::milliseconds wait, PageEvent& event) {
  std::unique_lock<std::mutex> lock(m_lock);
  const auto over = [&] { return m_shutDown || m_session != session; };
  // Waits at most `wait`. Closed wins over a queued event, so a replaced session gets nothing
  // more.
  m_changed.wait_for(lock, wait, [&] { return over() || !m_queued.empty(); });
  if (over()) return Next::Closed;
  if (m_queued.empty()) return Next::Idle;
  auto pending = std::move(m_queued.front());
  m_queued.pop_front();
  // The event is tagged with the session that took it, so reply refuses answers from any other
  // session.
  pending->session = session;
  event = pending->event;
  m_sent.emplace(pending->event.id, std::move(pending));
  return Next::Event;
}

bool Bridge::reply(const std::string& session, std::uint64_t id, NotifyOutcome outcome) {
  std::lock_guard<std::mutex> guard(m_lock);
  const auto found = m_sent.find(id);
  // Returns false for an unknown id, an id already answered, or an answer from another session.
  if (found == m_sent.end() || found->second->session != session) return false;
  finish(*found->second, std::move(outcome));
  m_sent.erase(found);
  m_changed.notify_all();
  return true;
}

// Callers hold m_lock and wake the waiters themselves. finish does not notify.
void Bridge::finish(Pending& pending, NotifyOutcome outcome) {
  pending.outcome = std::move(outcome);
  pending.done = true;
}

NotifyOutcome Bridge::notify(const std::string& name, const std::string& argumentsJson) {
  auto pending = std::make_shared<Pending>();
  pending->event.name = name;
  pending->event.argumentsJson = argumentsJson;

  std::unique_lock<std::mutex> lock(m_lock);
  if (m_shutDown) return {NotifyOutcome::NotDelivered, {}};
  // Ids are handed out under the lock, so each event gets a distinct, increasing id.
  pending->event.id = m_nextId++;
  m_queued.push_back(pending);
  m_changed.notify_all();
  if (!onUiThread()) {
    // Off the UI thread there is no timeout. The call returns only after a reply, a close of the
    // session that took the event, or shutdown.
    m_changed.wait(lock, [&] { return pending->done; });
    return pending->outcome;
  }
  while (!pending->done) {
    if (!m_uiTasks.empty()) {
      // Why: the page may call in before it answers (its handler awaits a
      // native call); that call needs this thread.
      lock.unlock();
      runUiTasks();
      lock.lock();
      continue;
    }
    // Before any page has opened, pageLeftForGood is false, so the UI thread keeps waiting.
    if (pageLeftForGood()) {
      // The UI thread must get back to its message loop, which ends the view.
      for (auto it = m_queued.begin(); it != m_queued.end(); ++it) {
        // Only an event still in the queue is removed. One already in m_sent was finished by
        // closeChannel when the page left.
        if (*it == pending) {
          m_queued.erase(it);
          break;
        }
      }
      return {NotifyOutcome::NotDelivered, {}};
    }
    // Wakes on any change, and otherwise every kUiThreadPoll, to check the UI tasks and the grace
    // period again.
    m_changed.wait_for(lock, kUiThreadPoll);
  }
  return pending->outcome;
}

bool Bridge::runOnUiThread(std::function<void()> task) {
  // On the UI thread the task runs at once, because queuing it there would wait on this same
  // thread.
  if (onUiThread()) {
    if (isShutDown()) return false;
    task();
    return true;
  }
  auto queued = std::make_shared<UiTask>();
  queued->run = std::move(task);
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_shutDown) return false;
    m_uiTasks.push_back(queued);
    wake = m_wakeUi;
    m_changed.notify_all();
  }
  // The wake function is called outside the lock, so it may call back into the Bridge.
  if (wake) wake();
  std::unique_lock<std::mutex> lock(m_lock);
  m_changed.wait(lock, [&] { return queued->done || queued->dropped; });
  // False only when shutdown dropped the task before it ran. A task that threw still counts as
  // done.
  return queued->done;
}

void Bridge::runUiTasks() {
  for (;;) {
    std::shared_ptr<UiTask> task;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_uiTasks.empty()) return;
      task = std::move(m_uiTasks.front());
      m_uiTasks.pop_front();
    }
    try {
      // Runs without the lock, so a task may call notify or other Bridge methods.
      task->run();
    } catch (...) {
      // A task reports through its own captures; an escaped exception must
      // not end the UI thread.
    }
    std::lock_guard<std::mutex> guard(m_lock);
    task->done = true;
    m_changed.notify_all();
  }
}

void Bridge::setPageState(std::string stateJson) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_pageState = std::move(stateJson);
}

std::string Bridge::pageState() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_pageState;
}

bool Bridge::pageGone(bool busy) {
  std::lock_guard<std::mutex> guard(m_lock);
  // After shutdown, pageGone stays false.
  if (m_shutDown) return false;
  // Why: a job, or a notification a page has still to run, outlives the
  // page; the grace starts again once the program is idle.
  if (busy || !m_queued.empty() || !m_sent.empty()) {
    // For example, with a grace of 5 s, a page that left at 0 s and a last busy moment at 3 s,
    // pageGone is true from 8 s.
    m_busyAt = m_clock.now();
    return false;
  }
  return pageLeftForGood() && m_clock.now() - m_busyAt >= m_grace;
}

std::size_t Bridge::pendingCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_queued.size() + m_sent.size();
}

// Callers must already hold m_lock.
bool Bridge::pageLeftForGood() const { return m_hadPage && !m_session && m_clock.now() - m_leftAt >= m_grace; }

void Bridge::shutdown() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_shutDown = true;
  m_session.reset();
  for (auto& pending : m_queued) finish(*pending, {NotifyOutcome::NotDelivered, {}});
  for (auto& [id, pending] : m_sent) finish(*pending, {NotifyOutcome::NotDelivered, {}});
  m_queued.clear();
  m_sent.clear();
  // Dropped tasks wake their runOnUiThread callers, which then return false. Tasks are never run
  // after shutdown.
  for (auto& task : m_uiTasks) task->dropped = true;
  m_uiTasks.clear();
  m_changed.notify_all();
}

bool Bridge::isShutDown() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_shutDown;
}

}  // namespace velmora::engine
