// The state shared by the engine's threads: the page's channel (one page at a
// time), the notifications waiting for the page, and the work the page's
// requests hand to the UI thread. Portable; the Windows half wakes the UI
// thread and serves HTTP around it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/clock.h"

namespace velmora::engine {

// How a notification ended; the codes are the table's ENGINE_CALL_* values.
struct NotifyOutcome {
  enum Status { Ran = 0, Threw = 1, Missing = 2, NotDelivered = 3 };
  Status status = NotDelivered;
  std::string valueJson;  // the function's result (Ran) or an error value (Threw); else empty
};

// A notification on its way to the page.
struct PageEvent {
  std::uint64_t id = 0;
  std::string name;
  std::string argumentsJson;
};

class Bridge {
 public:
  static constexpr std::chrono::milliseconds kDefaultGrace{10000};

  Bridge(Clock& clock, std::function<std::string()> newSessionId);

  // The thread that runs page calls. Notifications sent from it keep running
  // queued UI work while they wait, so the page's calls are served meanwhile.
  void setUiThread(std::thread::id id);
  // Called after UI work is queued (posts a message to the window).
  void setWakeUi(std::function<void()> wake);
  void setGrace(std::chrono::milliseconds grace);

  // --- The page's channel (server threads).
  // A new session, or empty while another page is connected or after shutdown.
  std::optional<std::string> openChannel();
  // The page left: notifications sent to it and not answered end as
  // NotDelivered; queued ones wait for the next page. Ignored for a session
  // that is not the current one.
  void closeChannel(const std::string& session);
  bool isCurrent(const std::string& session) const;

  enum class Next { Event, Idle, Closed };
  // Waits up to `wait` for the next notification for this session. Event:
  // `event` is filled and the notification counts as sent. Idle: nothing
  // came. Closed: the session is no longer current or the bridge shut down.
  Next nextEvent(const std::string& session, std::chrono::milliseconds wait, PageEvent& event);
  // The page's answer to notification `id`; false when no notification with
  // that id was sent to this session and is still waiting.
  bool reply(const std::string& session, std::uint64_t id, NotifyOutcome outcome);

  // --- Notifications (any thread): returns once the page ran the function,
  // the page it was sent to left, or the bridge shut down. Held while no page
  // is connected; on the UI thread only until the grace after a page left
  // has passed, so that the thread gets back to its message loop.
  NotifyOutcome notify(const std::string& name, const std::string& argumentsJson);

  // --- Work for the UI thread.
  // From any other thread: queues `task` and waits until the UI thread ran
  // it. False when the bridge shut down first. On the UI thread: runs it.
  bool runOnUiThread(std::function<void()> task);
  // On the UI thread: runs the queued work.
  void runUiTasks();

  // --- What a page that connects learns first: a JSON array of page calls
  // ({"name", "args"}), "[]" until set. The caller checks the form.
  void setPageState(std::string stateJson);
  std::string pageState() const;

  // --- Lifetime.
  // True when a page had connected, none is connected now, and the grace has
  // passed since it left and since the program was last busy. `busy` (a job
  // runs) and notifications waiting for a page keep it false. Never before
  // the first page.
  bool pageGone(bool busy = false);
  // Notifications not yet answered, queued or sent.
  std::size_t pendingCount() const;
  // Ends every wait: notifications end as NotDelivered, queued UI work is
  // dropped, channels close. Idempotent.
  void shutdown();
  bool isShutDown() const;

 private:
  struct Pending {
    PageEvent event;
    std::string session;  // set when sent
    bool done = false;
    NotifyOutcome outcome;
  };
  struct UiTask {
    std::function<void()> run;
    bool done = false;
    bool dropped = false;
  };

  // How often a notification waiting on the UI thread looks at the page's grace.
  static constexpr std::chrono::milliseconds kUiThreadPoll{100};

  bool onUiThread() const { return std::this_thread::get_id() == m_uiThread; }
  bool pageLeftForGood() const;  // m_lock held
  void finish(Pending& pending, NotifyOutcome outcome);

  Clock& m_clock;
  std::function<std::string()> m_newSessionId;
  std::function<void()> m_wakeUi;
  std::thread::id m_uiThread;

  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_shutDown = false;
  std::optional<std::string> m_session;
  bool m_hadPage = false;
  std::chrono::milliseconds m_leftAt{0};
  std::chrono::milliseconds m_busyAt{0};  // when pageGone last saw work
  std::string m_pageState = "[]";
  std::chrono::milliseconds m_grace = kDefaultGrace;
  std::uint64_t m_nextId = 1;
  std::deque<std::shared_ptr<Pending>> m_queued;
  std::map<std::uint64_t, std::shared_ptr<Pending>> m_sent;
  std::deque<std::shared_ptr<UiTask>> m_uiTasks;
};

}  // namespace velmora::engine
