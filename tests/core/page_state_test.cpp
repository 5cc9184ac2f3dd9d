/*
 * Checks what PageStateNotifier keeps for a page that connects late: a JSON list holding the
 * latest disk list, an automatic-mode announcement that is on, and the running job with its
 * progress. The fixture makes every JobGate change publish. It records each published state
 * together with how many notifications the RecordingNotifier had received by then. A job counts as
 * running while the pass from tryEnter is held, but a result, failure or stop notification ends it
 * early.
 */
#include "app/page_state.h"

#include <gtest/gtest.h>

#include "recording_notifier.h"

namespace velmora {
namespace {

ScriptValue number(int value) { return ScriptValue::integer(value); }

class PageStateTest : public ::testing::Test {
 protected:
  PageStateTest() {
    // Every publication is recorded with how many notifications had reached
    // the view by then: the state must go out before its notification.
    notifier.setPublisher([this](const std::string& state) { published.push_back({state, view.calls().size()}); });
    // Entering or leaving the gate publishes, so a job's start and its release reach the publisher
    // even when no notification comes with them.
    jobs.setObserver([this](const JobGate::State&) { notifier.publish(); });
  }
  // The destructor body runs before any member is destroyed; notifier goes before jobs, so the
  // observer that calls notifier.publish() is dropped while the notifier still exists.
  ~PageStateTest() override { jobs.setObserver({}); }

  struct Publication {
    std::string state;
    // Count of view calls at the moment of publication.
    std::size_t delivered;
    bool operator==(const Publication& other) const { return state == other.state && delivered == other.delivered; }
  };

  testing::RecordingNotifier view;
  JobGate jobs;
  PageStateNotifier notifier{view, jobs};
  std::vector<Publication> published;
};

TEST_F(PageStateTest, AJobsProgressIsPublishedBeforeTheNotificationAndItsResultEndsIt) {
  // Starts the record empty, so only this test's publications are compared.
  published.clear();
  auto pass = jobs.tryEnter("MakeWinToGo");
  // The progress is the second argument: 42, not 3.
  notifier.callScript("MakeWinToGoProce", {number(3), number(42)});
  notifier.callScript("LoadingStopWin", {number(0)});  // no change
  notifier.callScript("MakeWinToGoFinish", {number(1)});
  pass.reset();

  // Trace: tryEnter publishes progress 0 with nothing delivered; MakeWinToGoProce publishes 42
  // while still at 0; Finish publishes "[]" when only two calls had arrived; releasing the pass
  // publishes "[]" again at 3.
  EXPECT_EQ(published, (std::vector<Publication>{{R"([{"name":"JobRunning","args":["MakeWinToGo",0]}])", 0},
                                                 {R"([{"name":"JobRunning","args":["MakeWinToGo",42]}])", 0},
                                                 // The result went out: a page connecting now is idle.
                                                 {"[]", 2},
                                                 {"[]", 3}}));
  // LoadingStopWin changed no state but still reached the view.
  EXPECT_EQ(view.calls().size(), 3u);
}

TEST_F(PageStateTest, ReadsTheProgressOfEveryJobsNotificationAndItsEnd) {
  struct Case {
    const char* job;
    std::vector<testing::RecordedCall> notifications;
    std::string after;  // the state after the notifications
  };
  // The string "70" and 250 both read as progress 0. MakePeProc(100) ends the job, but a download
  // at 100.0 keeps running. Failure, stop and result notifications end their job while the pass is
  // still held.
  const std::vector<Case> cases = {
      {"MakePE", {{"MakePeProc", {number(60)}}}, R"([{"name":"JobRunning","args":["MakePE",60]}])"},
      {"MakePE", {{"MakePeProc", {number(60)}}, {"MakePeProc", {number(100)}}}, "[]"},
      {"MakePE", {{"MakePeProc", {ScriptValue::string(L"70")}}}, R"([{"name":"JobRunning","args":["MakePE",0]}])"},
      {"MakePE", {{"MakePeFail", {number(3)}}}, "[]"},
      {"DownloadFile",
       {{"DownloadPro", {ScriptValue::array({number(17)})}}},
       R"([{"name":"JobRunning","args":["DownloadFile",17]}])"},
      {"DownloadFile",
       {{"DownloadPro", {ScriptValue::array({ScriptValue::floating(100.0)})}}},
       R"([{"name":"JobRunning","args":["DownloadFile",100]}])"},
      {"DownloadFile",
       {{"DownloadPro", {ScriptValue::array({number(250)})}}},
       R"([{"name":"JobRunning","args":["DownloadFile",0]}])"},
      {"DownloadFile", {{"StopCurrentOption", {}}}, "[]"},
      {"DownloadFile", {{"ShowDownWimPath", {number(1), number(28)}}}, "[]"},
      {"GetInstallName", {}, R"([{"name":"JobRunning","args":["GetInstallName",0]}])"},
      {"GetInstallName", {{"FindInstallFileFail", {number(2)}}}, "[]"},
      {"GetInstallName", {{"InstallFileInfo", {ScriptValue()}}}, "[]"},
      {"CheckPEAutoRun", {{"GetPartitionWimFinish", {number(4)}}}, "[]"},
  };
  for (const auto& c : cases) {
    // The pass is released at the end of each iteration, so the next tryEnter finds the gate free.
    auto pass = jobs.tryEnter(c.job);
    ASSERT_TRUE(pass);
    for (const auto& n : c.notifications) notifier.callScript(n.name, n.arguments);
    EXPECT_EQ(notifier.stateJson(), c.after) << c.job << " after " << c.notifications.size() << " notifications";
  }
}

TEST_F(PageStateTest, KeepsTheLastDiskListAndTheAutomaticModeBeforeTheJob) {
  // A plain 0 disk list is kept exactly as sent.
  notifier.callScript("RefreshUDiskInfo", {number(0)});
  // Automatic mode only when announced as on.
  notifier.callScript("AutoRunInfo",
                      {ScriptValue::array({number(0), ScriptValue::string(L""), number(0), ScriptValue::string(L"")})});
  EXPECT_EQ(notifier.stateJson(), R"([{"name":"RefreshUDiskInfo","args":[0]}])");

  const auto disk = ScriptValue::array(
      {ScriptValue::symbol(L"Ultra"), ScriptValue::symbol(L"16008609792"), ScriptValue(), number(2)});
  // A new disk list replaces the earlier one rather than being added after it.
  notifier.callScript("RefreshUDiskInfo", {ScriptValue::array({disk})});
  notifier.callScript(
      "AutoRunInfo",
      {ScriptValue::array({number(1), ScriptValue::string(L"SSD"), number(3), ScriptValue::symbol(L"Ultra")})});
  // The job comes last in the list, after the two kept announcements.
  auto pass = jobs.tryEnter("CheckPEAutoRun");
  EXPECT_EQ(notifier.stateJson(),
            R"([{"name":"RefreshUDiskInfo","args":[[[{"symbol":"Ultra"},{"symbol":"16008609792"},null,2]]]},)"
            R"({"name":"AutoRunInfo","args":[[1,"SSD",3,{"symbol":"Ultra"}]]},)"
            R"({"name":"JobRunning","args":["CheckPEAutoRun",0]}])");
  EXPECT_EQ(published.back().state, notifier.stateJson());
  // Four callScript calls reached the view; entering the gate adds none.
  EXPECT_EQ(view.calls().size(), 4u) << "every notification reaches the view";
}

}  // namespace
}  // namespace velmora
