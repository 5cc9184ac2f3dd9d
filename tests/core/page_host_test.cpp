/*
 * Tests how the page host serves engine load requests and how it routes page calls and device
 * messages. The engine's callbacks are plain function pointers, so the fakes reach the per-test
 * FakeEngine through a global that the fixture sets and clears. Archive items come from a map and
 * resources from FakeResources, while each delivered item is recorded as a URL and its bytes. Page
 * calls go through a NativeCallTable as JSON text, and device-change messages trigger the
 * registered USB refresh callback.
 */
#include "app/page_host.h"

#include <gtest/gtest.h>

#include <map>

#include "common/script_value_json.h"
#include "memory_profile_file.h"
#include "recording_notifier.h"

namespace velmora {
namespace {

// A stand-in engine table: the archive is a map, dataReady records.
struct FakeEngine {
  std::map<std::string, std::string> archive;
  std::vector<std::pair<std::string, std::string>> delivered;  // url, bytes
};
FakeEngine* g_engine = nullptr;

// Answers 0 on a miss. On a hit it points data into the map's own string, which outlives the call.
int fakeArchiveItem(EngineArchive*, const char* path, const void** data, std::size_t* length) {
  const auto found = g_engine->archive.find(path);
  if (found == g_engine->archive.end()) return 0;
  *data = found->second.data();
  *length = found->second.size();
  return 1;
}

int fakeDataReady(EngineView*, const char* url, const void* data, std::size_t length) {
  g_engine->delivered.emplace_back(url, std::string(static_cast<const char*>(data), length));
  return 1;
}

// Fills in only the version and the two callbacks that PageHost uses here; the rest stay zero.
EngineApi fakeApi() {
  EngineApi api = {};
  api.version = VELMORA_ENGINE_API_VERSION;
  api.archiveItem = fakeArchiveItem;
  api.dataReady = fakeDataReady;
  return api;
}

class FakeResources final : public ResourceLoader {
 public:
  // Records the name and the type asked for, showing RT_HTML when the target is flagged as HTML.
  // Only "logo" has content; any other name answers an empty view.
  std::string_view load(const LoadTarget& target) override {
    requests.push_back(target.name + L"|" + (target.htmlType ? L"RT_HTML" : target.typeName));
    return target.name == L"logo" ? std::string_view("PNG") : std::string_view();
  }
  std::vector<std::wstring> requests;
};

// The fakes never use these pointers, so any non-null value serves.
EngineArchive* const kSomeArchive = reinterpret_cast<EngineArchive*>(0x1000);
EngineView* const kSomeView = reinterpret_cast<EngineView*>(0x2000);

class PageHostTest : public ::testing::Test {
 protected:
  PageHostTest() { g_engine = &engine; }
  ~PageHostTest() override { g_engine = nullptr; }

  FakeEngine engine;
  EngineApi api = fakeApi();
  FakeResources resources;
  NativeCallTable calls;
  // Declared last, so the api, resources and calls it refers to already exist when it is built.
  PageHost host{api, kSomeArchive, resources, calls};
};

TEST_F(PageHostTest, LoadsFromTheArchiveOrTheResourcesByTheRules) {
  engine.archive["index.html"] = "<p>index</p>";
  struct Case {
    const char* url;
    int result;
  };
  const Case cases[] = {
      {"this://app///index.html", ENGINE_LOAD_OK}, {"this://app/missing.css", ENGINE_LOAD_DISCARD},
      {"res:res:logo.png", ENGINE_LOAD_OK},        {"res:page.htm", ENGINE_LOAD_DISCARD},
      {"C:\\page.html", ENGINE_LOAD_OK},
  };
  for (const auto& c : cases) EXPECT_EQ(host.loadData(kSomeView, c.url), c.result) << c.url;
  // Only the two items that were found are delivered; the plain path is left for the engine to
  // load itself.
  EXPECT_EQ(engine.delivered, (std::vector<std::pair<std::string, std::string>>{
                                  {"this://app///index.html", "<p>index</p>"}, {"res:res:logo.png", "PNG"}}));
  EXPECT_EQ(resources.requests, (std::vector<std::wstring>{L"logo|png", L"page|RT_HTML"}));
}

TEST_F(PageHostTest, WithoutAnArchiveEveryItemIsDiscarded) {
  // With a null archive, even an item that the archive map holds is discarded.
  PageHost bare(api, nullptr, resources, calls);
  engine.archive["index.html"] = "<p>index</p>";
  EXPECT_EQ(bare.loadData(kSomeView, "this://app/index.html"), ENGINE_LOAD_DISCARD);
  EXPECT_TRUE(engine.delivered.empty());
}

TEST_F(PageHostTest, PageCallsGoThroughTheTableAsJson) {
  calls.add("Echo", 2, [](const std::vector<ScriptValue>& arguments) { return ScriptValue::array(arguments); });
  calls.add("Fails", 0, [](const std::vector<ScriptValue>&) -> ScriptValue { throw std::runtime_error("no"); });
  // The JSON arguments are decoded, passed to the row and the result encoded back, keeping 100.0
  // and the symbol object as they were.
  EXPECT_EQ(host.call("Echo", "[100.0,{\"symbol\":\"s\"}]"), std::optional<std::string>("[100.0,{\"symbol\":\"s\"}]"));
  // A wrong argument count or text that is not JSON answers std::nullopt. A row that throws
  // answers the JSON null instead.
  EXPECT_EQ(host.call("Echo", "[1]"), std::nullopt);
  EXPECT_EQ(host.call("Echo", "not json"), std::nullopt);
  EXPECT_EQ(host.call("Fails", "[]"), std::optional<std::string>("null"));
}

TEST_F(PageHostTest, DeviceArrivalAndRemovalStartOneRefreshEach) {
  int refreshes = 0;
  host.onUsbRefresh([&] { ++refreshes; });
  struct Case {
    std::uint32_t message;
    std::uintptr_t wParam;
    bool refresh;
  };
  // Only these two device events under 0x0219 start a refresh. Other wParams, and the same wParam
  // under another message, start none.
  const Case cases[] = {
      {0x0219, 0x8000, true},   // DBT_DEVICEARRIVAL
      {0x0219, 0x8004, true},   // DBT_DEVICEREMOVECOMPLETE
      {0x0219, 0x0007, false},  // DBT_DEVNODES_CHANGED
      {0x0219, 0x8001, false},  // DBT_DEVICEQUERYREMOVE
      {0x0010, 0x8000, false},  // WM_CLOSE
  };
  for (const auto& c : cases) {
    const int before = refreshes;
    host.message(c.message, c.wParam);
    EXPECT_EQ(refreshes - before, c.refresh ? 1 : 0) << std::hex << c.message << " " << c.wParam;
  }
}

}  // namespace
}  // namespace velmora
