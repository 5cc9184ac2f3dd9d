/*
 * Checks that AcknowledgeStop tells the page once per pending job stop and clears the request even
 * when the page call throws. Because of this, a failing page function does not cause another
 * notification on every later call.
 */
#include "common/stop_requests.h"

#include <gtest/gtest.h>

#include "recording_notifier.h"

namespace velmora {
namespace {

class ThrowingNotifier final : public Notifier {
 public:
  // The call is counted before the throw, so the test can show that the second AcknowledgeStop
  // made no call.
  ScriptValue callScript(const std::string&, const std::vector<ScriptValue>&) override {
    ++calls;
    throw ScriptError("LoadingStopWin is broken");
  }
  int calls = 0;
};

TEST(AcknowledgeStop, SendsLoadingStopWinZeroOnceAndClearsTheRequest) {
  StopRequests stops;
  testing::RecordingNotifier page;
  AcknowledgeStop(stops, page);
  // With no request pending, the page is not called at all.
  EXPECT_TRUE(page.calls().empty());

  stops.requestJobStop();
  AcknowledgeStop(stops, page);
  // This second call sends nothing because the first one already cleared the request.
  AcknowledgeStop(stops, page);
  ASSERT_EQ(page.calls().size(), 1u);
  EXPECT_EQ(page.calls()[0], (testing::RecordedCall{"LoadingStopWin", {ScriptValue::integer(0)}}));
  EXPECT_FALSE(stops.jobStopRequested());
}

TEST(AcknowledgeStop, ClearsTheRequestWhenThePageFunctionFails) {
  StopRequests stops;
  ThrowingNotifier page;
  stops.requestJobStop();
  // The ScriptError reaches the caller, yet the request is already cleared by then.
  EXPECT_THROW(AcknowledgeStop(stops, page), ScriptError);
  EXPECT_FALSE(stops.jobStopRequested());
  AcknowledgeStop(stops, page);
  EXPECT_EQ(page.calls, 1);
}

}  // namespace
}  // namespace velmora
