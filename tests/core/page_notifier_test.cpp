/*
 * Tests how PageNotifier calls a function on the page through the engine's callPage and turns the
 * engine's status into a value, an exception or an empty result. A global PageScript stands in for
 * the page: fakeCallPage records the name and the argument bytes, hands back the set result text
 * through the sink, and returns the set status. The fixture points the global at its member and
 * attaches the notifier to a view before each test.
 */
#include "app/page_notifier.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

struct PageScript {
  int status = ENGINE_CALL_RAN;
  std::string result;
  std::string name;
  std::string arguments;
};
PageScript* g_page = nullptr;

// Copies the arguments by length, since they need not end in a zero. It calls the sink only when a
// result is set, so an empty result means the sink is never called.
int fakeCallPage(EngineView*, const char* name, const char* arguments, std::size_t length, EngineTextSink sink,
                 void* context) {
  g_page->name = name;
  g_page->arguments.assign(arguments, length);
  if (!g_page->result.empty()) sink(context, g_page->result.data(), g_page->result.size());
  return g_page->status;
}

class PageNotifierTest : public ::testing::Test {
 protected:
  // api's fields are filled in after the notifier was built from it, and the calls still reach
  // fakeCallPage.
  PageNotifierTest() {
    g_page = &page;
    api.version = VELMORA_ENGINE_API_VERSION;
    api.callPage = fakeCallPage;
    notifier.attach(reinterpret_cast<EngineView*>(0x1));
  }
  ~PageNotifierTest() override { g_page = nullptr; }

  PageScript page;
  EngineApi api = {};
  PageNotifier notifier{api};
};

TEST_F(PageNotifierTest, SendsTheArgumentsAndReturnsTheResult) {
  page.result = "\"ok\"";
  const auto result = notifier.callScript(
      "DownloadPro", {ScriptValue::array({ScriptValue::integer(100), ScriptValue::symbol(L"C:\\pe.wim")})});
  EXPECT_EQ(page.name, "DownloadPro");
  // The arguments are sent as one JSON array, with a symbol as {"symbol": ...} and its backslash
  // escaped.
  EXPECT_EQ(page.arguments, "[[100,{\"symbol\":\"C:\\\\pe.wim\"}]]");
  EXPECT_EQ(result, ScriptValue::string(L"ok"));
}

TEST_F(PageNotifierTest, AThrowingPageFunctionRaisesItsText) {
  page.status = ENGINE_CALL_THREW;
  // For a thrown error, the page's result is an object whose "error" text becomes the
  // ScriptError's message.
  page.result = "{\"error\":\"g_usbDisk is not defined\"}";
  try {
    notifier.callScript("RefreshUDiskInfo", {ScriptValue::integer(0)});
    FAIL() << "no ScriptError";
  } catch (const ScriptError& error) {
    EXPECT_STREQ(error.what(), "g_usbDisk is not defined");
  }
}

// Neither status throws: both return an empty ScriptValue. After attach(nullptr), callPage is not
// called at all, so the recorded name stays cleared.
TEST_F(PageNotifierTest, AMissingFunctionOrAGoneViewLetsTheSenderGoOn) {
  page.status = ENGINE_CALL_MISSING;
  page.result.clear();
  EXPECT_EQ(notifier.callScript("StopCurrentOption", {}), ScriptValue());
  page.status = ENGINE_CALL_NOT_DELIVERED;
  EXPECT_EQ(notifier.callScript("StopCurrentOption", {}), ScriptValue());
  notifier.attach(nullptr);
  page.name.clear();
  EXPECT_EQ(notifier.callScript("StopCurrentOption", {}), ScriptValue());
  EXPECT_EQ(page.name, "");
}

}  // namespace
}  // namespace velmora
