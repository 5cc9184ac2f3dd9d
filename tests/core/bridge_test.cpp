/*
 * Exercises engine::Bridge, which carries notifications from worker threads to a single connected
 * page and carries the page's replies back. A sender blocks in notify until a page that opened a
 * channel takes the event with nextEvent and answers it with reply. While no page is connected,
 * notifications wait (pendingCount counts them) and go to the next page that opens. Closing a
 * channel fails what was already sent to it, and a grace period on the manual clock decides
 * pageGone. runOnUiThread runs page work on the thread that is blocked in notify, and shutdown
 * releases every wait. EchoPage is a helper page that serves events on its own thread.
 */
#include "engine/bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "manual_clock.h"

namespace velmora::engine {
namespace {

using namespace std::chrono_literals;

// Waits for another thread's progress; bounded, so a fault fails the test
// instead of hanging it.
template <typename Condition>
bool eventually(Condition condition) {
  // Polls up to 20000 times with 1 ms sleeps, about twenty seconds of real time. The final check
  // counts a condition that came true during the last sleep.
  for (int i = 0; i < 20000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return condition();
}

// Each test gets a fresh bridge on a manual clock. The session factory hands out "session-1",
// "session-2" and so on, so a reopened channel always gets a new id.
class BridgeTest : public ::testing::Test {
 protected:
  testing::ManualClock clock;
  int sessions = 0;
  // Declared after clock and sessions because members are built in declaration order and the
  // bridge uses both.
  Bridge bridge{clock, [this] { return "session-" + std::to_string(++sessions); }};
};

// A page that answers every notification with its own arguments, until the
// bridge closes its channel.
class EchoPage {
 public:
  // Dereferences the result of openChannel, so no other channel may be open when an EchoPage is
  // built, since openChannel then yields nullopt.
  explicit EchoPage(Bridge& bridge) : m_bridge(bridge) {
    m_session = *bridge.openChannel();
    // Waits in 50 ms slices. A timeout just loops, and Closed ends the thread. Each event is
    // stored before the reply, so it is in events by the time its notify returns.
    m_thread = std::thread([this] {
      PageEvent event;
      for (;;) {
        const auto next = m_bridge.nextEvent(m_session, 50ms, event);
        if (next == Bridge::Next::Closed) return;
        if (next != Bridge::Next::Event) continue;
        events.push_back(event);
        m_bridge.reply(m_session, event.id, {NotifyOutcome::Ran, event.argumentsJson});
      }
    });
  }
  // Closing the channel first makes nextEvent return Closed, so the thread ends and join can
  // return.
  ~EchoPage() {
    m_bridge.closeChannel(m_session);
    m_thread.join();
  }
  std::vector<PageEvent> events;

 private:
  Bridge& m_bridge;
  std::string m_session;
  std::thread m_thread;
};

// Two threads send 25 notifications each, and each must come back with its own arguments. The two
// threads may interleave, but each thread's numbers must reach the page as 0 to 24 in order.
TEST_F(BridgeTest, HeldNotificationsOfTwoThreadsArriveCompleteAndInEachThreadsOrder) {
  constexpr int kEach = 25;
  std::atomic<int> mismatches{0};
  auto sender = [&](const std::string& thread) {
    for (int i = 0; i < kEach; ++i) {
      const std::string arguments = "[\"" + thread + "\"," + std::to_string(i) + "]";
      const NotifyOutcome outcome = bridge.notify("Progress", arguments);
      if (outcome.status != NotifyOutcome::Ran || outcome.valueJson != arguments) ++mismatches;
    }
  };
  std::thread first(sender, "A");
  std::thread second(sender, "B");
  // Both threads wait with their first notification before any page exists.
  ASSERT_TRUE(eventually([&] { return bridge.pendingCount() == 2; }));

  std::vector<PageEvent> events;
  {
    // The senders are joined inside the page's scope. Every notify returns only after its reply,
    // so once both joins return all 50 events have been recorded.
    EchoPage page(bridge);
    first.join();
    second.join();
    events = page.events;
  }
  EXPECT_EQ(mismatches.load(), 0);
  ASSERT_EQ(events.size(), 2u * kEach);
  int nextA = 0, nextB = 0;
  for (const auto& event : events) {
    EXPECT_EQ(event.name, "Progress");
    // rfind at position 0 is a prefix test for "[\"A\",".
    if (event.argumentsJson.rfind("[\"A\",", 0) == 0) {
      EXPECT_EQ(event.argumentsJson, "[\"A\"," + std::to_string(nextA++) + "]");
    } else {
      EXPECT_EQ(event.argumentsJson, "[\"B\"," + std::to_string(nextB++) + "]");
    }
  }
  EXPECT_EQ(nextA, kEach);
  EXPECT_EQ(nextB, kEach);
}

// Only one channel at a time: a second open yields nullopt, and closing an unknown session leaves
// the current one open. After a close, a new id is issued.
TEST_F(BridgeTest, OnePageAtATime) {
  const auto first = bridge.openChannel();
  ASSERT_TRUE(first);
  EXPECT_EQ(bridge.openChannel(), std::nullopt);
  bridge.closeChannel("someone else");
  EXPECT_TRUE(bridge.isCurrent(*first));
  bridge.closeChannel(*first);
  EXPECT_FALSE(bridge.isCurrent(*first));
  const auto second = bridge.openChannel();
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
}

// A notification taken by a page that then closes ends NotDelivered. One sent while no page is
// open waits and goes to the next page.
TEST_F(BridgeTest, APageThatLeavesFailsWhatItWasSentAndTheNextPageGetsWhatWaits) {
  const std::string first = *bridge.openChannel();
  NotifyOutcome sentOutcome;
  std::thread sent([&] { sentOutcome = bridge.notify("Sent", "[1]"); });
  PageEvent event;
  ASSERT_EQ(bridge.nextEvent(first, 10s, event), Bridge::Next::Event);
  EXPECT_EQ(event.name, "Sent");
  bridge.closeChannel(first);
  sent.join();
  EXPECT_EQ(sentOutcome.status, NotifyOutcome::NotDelivered);

  NotifyOutcome heldOutcome;
  std::thread held([&] { heldOutcome = bridge.notify("Held", "[2]"); });
  ASSERT_TRUE(eventually([&] { return bridge.pendingCount() == 1; }));
  const std::string second = *bridge.openChannel();
  // After a reopen, the old session reads Closed even with a zero wait.
  EXPECT_EQ(bridge.nextEvent(first, 0ms, event), Bridge::Next::Closed);
  ASSERT_EQ(bridge.nextEvent(second, 10s, event), Bridge::Next::Event);
  EXPECT_EQ(event.name, "Held");
  // reply is refused for a stale session or a wrong id. The Threw status and its value reach the
  // sender unchanged, and a second reply to the same id is refused.
  EXPECT_FALSE(bridge.reply(first, event.id, {NotifyOutcome::Ran, "1"}));
  EXPECT_FALSE(bridge.reply(second, event.id + 1, {NotifyOutcome::Ran, "1"}));
  EXPECT_TRUE(bridge.reply(second, event.id, {NotifyOutcome::Threw, "{\"error\":\"boom\"}"}));
  held.join();
  EXPECT_EQ(heldOutcome.status, NotifyOutcome::Threw);
  EXPECT_EQ(heldOutcome.valueJson, "{\"error\":\"boom\"}");
  EXPECT_FALSE(bridge.reply(second, event.id, {NotifyOutcome::Ran, "1"}));
}

TEST_F(BridgeTest, TheUiThreadServesPageCallsWhileItWaitsForThePage) {
  // The test thread is the UI thread. The page answers only after a call of
  // its own has run on the UI thread, as a handler awaiting a native call.
  std::atomic<int> wakes{0};
  // The wake callback nudges the UI thread; one runOnUiThread call leads to exactly one wake.
  bridge.setWakeUi([&] { ++wakes; });
  const std::string session = *bridge.openChannel();
  const auto uiThread = std::this_thread::get_id();
  std::atomic<bool> callRan{false};
  std::thread page([&] {
    PageEvent event;
    if (bridge.nextEvent(session, 10s, event) != Bridge::Next::Event) return;
    // runOnUiThread runs its work on the test thread, which is blocked in notify, so notify must
    // serve UI calls while it waits; the call returns true once the work has run.
    const bool ran = bridge.runOnUiThread([&] { callRan = std::this_thread::get_id() == uiThread; });
    bridge.reply(session, event.id, {NotifyOutcome::Ran, ran ? "true" : "false"});
  });
  const NotifyOutcome outcome = bridge.notify("LoadingStopWin", "[1]");
  page.join();
  EXPECT_EQ(outcome.status, NotifyOutcome::Ran);
  EXPECT_EQ(outcome.valueJson, "true");
  EXPECT_TRUE(callRan);
  EXPECT_EQ(wakes.load(), 1);
}

// Before any page has opened, pageGone stays false however long it waits. After a close, it needs
// the full grace with no page: 4999 ms is not enough, a reopen cancels the count, and 5000 ms
// after the last close is enough.
TEST_F(BridgeTest, TheViewEndsOnlyAfterTheGraceSinceTheLastPageLeft) {
  bridge.setGrace(5000ms);
  EXPECT_FALSE(bridge.pageGone());  // no page yet: waits as long as it takes
  clock.advance(60000ms);
  EXPECT_FALSE(bridge.pageGone());

  const std::string first = *bridge.openChannel();
  bridge.closeChannel(first);
  clock.advance(4999ms);
  EXPECT_FALSE(bridge.pageGone());
  const std::string reload = *bridge.openChannel();  // a reload comes back in time
  clock.advance(10000ms);
  EXPECT_FALSE(bridge.pageGone());
  bridge.closeChannel(reload);
  clock.advance(5000ms);
  EXPECT_TRUE(bridge.pageGone());
}

// Passing true to pageGone reports a running job and keeps it false. The grace then counts from
// that busy call, not from the page's close: 4999 ms later it is still false, and 1 ms more makes
// it true.
TEST_F(BridgeTest, AJobOrAWaitingNotificationOutlivesThePageAndTheGraceStartsOnceIdle) {
  bridge.setGrace(5000ms);
  bridge.closeChannel(*bridge.openChannel());
  clock.advance(60000ms);
  // A job runs: the page's long absence does not end the program.
  EXPECT_FALSE(bridge.pageGone(true));
  clock.advance(4999ms);
  EXPECT_FALSE(bridge.pageGone(false)) << "idle for less than the grace";
  clock.advance(1ms);
  EXPECT_TRUE(bridge.pageGone(false));

  // A worker's notification held for the next page keeps it too.
  NotifyOutcome held;
  // A waiting notification holds pageGone false like a job does, even with 60 s and no page. After
  // the delivery and the page's close, 5000 ms ends it.
  std::thread sender([&] { held = bridge.notify("MakeWinToGoFinish", "[0]"); });
  ASSERT_TRUE(eventually([&] { return bridge.pendingCount() == 1; }));
  clock.advance(60000ms);
  EXPECT_FALSE(bridge.pageGone(false));
  {
    EchoPage page(bridge);
    sender.join();
  }
  EXPECT_EQ(held.status, NotifyOutcome::Ran);
  clock.advance(5000ms);
  EXPECT_TRUE(bridge.pageGone(false));
}

TEST_F(BridgeTest, KeepsThePageStateForThePagesThatConnect) {
  // The state starts as "[]", and pageState returns the last string that was set.
  EXPECT_EQ(bridge.pageState(), "[]");
  bridge.setPageState(R"([{"name":"JobRunning","args":["DownloadFile",42]}])");
  EXPECT_EQ(bridge.pageState(), R"([{"name":"JobRunning","args":["DownloadFile",42]}])");
  bridge.setPageState("[]");
  EXPECT_EQ(bridge.pageState(), "[]");
}

// Once the grace has run out since the last page left, notify gives NotDelivered at once instead
// of waiting and leaves nothing pending.
TEST_F(BridgeTest, AUiThreadNotificationGivesUpOnceThePageIsGoneForGood) {
  bridge.setGrace(1000ms);
  bridge.closeChannel(*bridge.openChannel());
  clock.advance(1000ms);
  EXPECT_EQ(bridge.notify("LoadingStopWin", "[1]").status, NotifyOutcome::NotDelivered);
  EXPECT_EQ(bridge.pendingCount(), 0u);
}

// shutdown releases the held notify with NotDelivered and makes the waiting runOnUiThread return
// false. Afterwards no channel opens, new notifications fail at once, and pageGone stays false.
TEST_F(BridgeTest, ShutdownEndsEveryWait) {
  NotifyOutcome held;
  // ran starts true, so the later false check proves runOnUiThread itself returned false.
  bool ran = true;
  std::thread sender([&] { held = bridge.notify("Held", "[]"); });
  std::thread caller([&] { ran = bridge.runOnUiThread([] {}); });
  ASSERT_TRUE(eventually([&] { return bridge.pendingCount() == 1; }));
  bridge.shutdown();
  sender.join();
  caller.join();
  EXPECT_EQ(held.status, NotifyOutcome::NotDelivered);
  EXPECT_FALSE(ran);
  EXPECT_EQ(bridge.openChannel(), std::nullopt);
  EXPECT_EQ(bridge.notify("Late", "[]").status, NotifyOutcome::NotDelivered);
  EXPECT_FALSE(bridge.pageGone());
}

}  // namespace
}  // namespace velmora::engine
