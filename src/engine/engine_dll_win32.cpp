// VelmoraEngine.dll: the table of operations and the view behind it, a
// hidden top-level window on the UI thread with the loopback server.
#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/script_value_json.h"
#include "common/text.h"
#include "engine/archive.h"
#include "engine/bridge.h"
#include "engine/engine_api.h"
#include "engine/loopback_server_win32.h"
#include "engine/page_server.h"
#include "engine/random_win32.h"
#include "engine/view_launcher_win32.h"

namespace velmora::engine {
// The page's bridge script, handed whole to the PageServer in createView.
extern const unsigned char kBridgeScript[];
extern const std::size_t kBridgeScriptSize;
}  // namespace velmora::engine

using namespace velmora;
using namespace velmora::engine;

// Owns the archive behind the C handle; closeArchive deletes both.
struct EngineArchive {
  std::unique_ptr<Archive> archive;
};

// All state of one view. createView releases it to the caller and nothing here frees it, which
// keeps the table's promise that a view stays valid until the process ends.
struct EngineView {
  HWND window = nullptr;
  std::uint32_t flags = 0;
  EngineHost host = {};
  std::unique_ptr<Bridge> bridge;
  std::unique_ptr<LoopbackServer> server;
  std::unique_ptr<PageServer> pages;
  // Null until createView has built the PageServer. Server threads may run the handlers before
  // then; while it is null they answer 503, refuse the token or do nothing.
  std::atomic<PageServer*> ready{nullptr};

  // Guards address, which loadPage writes and pageAddress and showView read from any thread.
  std::mutex addressLock;
  std::string address;

  // The load in progress on the UI thread, filled by dataReady.
  const std::string* loadingUrl = nullptr;
  // Set by dataReady only while loadingUrl names the same url; loadOnUiThread takes it after
  // loadData returns.
  std::optional<std::string> loaded;

  void log(const std::string& line) const {
    if (host.log) host.log(host.context, line.c_str());
  }
};

namespace {

// Posted by the bridge's wake function; viewProc runs the queued UI tasks when it arrives.
constexpr UINT kWakeMessage = WM_APP + 0x51;
constexpr UINT_PTR kGraceTimer = 1;
// Every 250 ms the window asks the bridge whether the page is gone for good.
constexpr UINT kGraceTimerMilliseconds = 250;
constexpr wchar_t kWindowClass[] = L"VelmoraEngineView";
constexpr char kAppScheme[] = "this://app/";

HMODULE thisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&thisModule), &module);
  return module;
}

std::string newSessionId() {
  static std::atomic<unsigned> counter{0};
  // The random part, or "s" when randomness fails, plus a process-wide counter, so ids stay
  // distinct even then, e.g. "s-3".
  return randomHex(8).value_or("s") + "-" + std::to_string(++counter);
}

void appendText(void* context, const char* text, std::size_t length) {
  // Replaces the string's content, so only the last text a sink receives is kept.
  static_cast<std::string*>(context)->assign(text, length);
}

LRESULT CALLBACK viewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The view pointer given to CreateWindowExW arrives with WM_NCCREATE and is kept in the window's
  // user data; messages before it go straight to DefWindowProcW.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* view = reinterpret_cast<EngineView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!view) return DefWindowProcW(window, message, wParam, lParam);

  if (view->host.message) {
    intptr_t result = 0;
    // The host sees every message first; a non-zero return skips the engine's own handling.
    if (view->host.message(view->host.context, message, wParam, lParam, &result)) return result;
  }
  switch (message) {
    case kWakeMessage:
      view->bridge->runUiTasks();
      return 0;
    case WM_TIMER:
      // busy is asked only when the host supplied it; a true answer keeps pageGone false, so a
      // running job keeps the view alive.
      if (wParam == kGraceTimer && view->bridge->pageGone(view->host.busy && view->host.busy(view->host.context))) {
        view->log("engine: the page was closed and did not come back; closing the view");
        DestroyWindow(window);
      }
      return 0;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      KillTimer(window, kGraceTimer);
      // Ends every bridge wait, then stops the server, then tells the host; only a view created
      // with ENGINE_VIEW_MAIN also ends the message loop.
      view->bridge->shutdown();
      view->server->stop();
      if (view->host.destroyed) view->host.destroyed(view->host.context, view);
      if (view->flags & ENGINE_VIEW_MAIN) PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      // Later messages for this handle no longer reach the view, and closeView stops posting once
      // window is null; the view object itself stays allocated.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      view->window = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool registerWindowClass() {
  // Registered once per process through a function-local static; a class that already exists
  // counts as success.
  static const bool registered = [] {
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = viewProc;
    windowClass.hInstance = thisModule();
    windowClass.lpszClassName = kWindowClass;
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

// A page file: the host's load-data handler runs on the UI thread.
std::optional<std::string> loadOnUiThread(EngineView* view, const std::string& url) {
  std::optional<std::string> bytes;
  view->bridge->runOnUiThread([&] {
    // The outer load's url and bytes are saved and restored, so a load that runs on the UI thread
    // while another is in progress does not take or lose the outer one's bytes.
    const std::string* outerUrl = view->loadingUrl;
    std::optional<std::string> outerLoaded = std::move(view->loaded);
    view->loadingUrl = &url;
    view->loaded.reset();
    const int result = view->host.loadData(view->host.context, view, url.c_str());
    // Bytes count only when loadData returns ENGINE_LOAD_OK and dataReady supplied them; otherwise
    // the result stays empty, as it also does when the bridge shut down before the task ran.
    if (result == ENGINE_LOAD_OK && view->loaded) bytes = std::move(view->loaded);
    view->loadingUrl = outerUrl;
    view->loaded = std::move(outerLoaded);
  });
  return bytes;
}

CallAnswer callOnUiThread(EngineView* view, const std::string& name, const std::string& arguments) {
  CallAnswer answer;
  view->bridge->runOnUiThread([&] {
    std::string result;
    const int handled =
        view->host.call(view->host.context, name.c_str(), arguments.data(), arguments.size(), appendText, &result);
    answer.status = handled ? CallAnswer::Handled : CallAnswer::NotHandled;
    // A handled call whose host sent nothing to the sink answers a JSON null.
    answer.resultJson = result.empty() ? std::string("null") : std::move(result);
  });
  return answer;
}

// ---- The table.

EngineArchive* openArchive(const void* bytes, std::size_t length) {
  auto archive = Archive::open(bytes, length);
  if (!archive) return nullptr;
  return new EngineArchive{std::move(archive)};
}

void closeArchive(EngineArchive* archive) { delete archive; }

int archiveItem(EngineArchive* archive, const char* path, const void** data, std::size_t* length) {
  if (!archive || !path || !data || !length) return 0;
  // The pointer handed out points into the archive's own item, so it lives as long as the archive.
  const std::string* item = archive->archive->item(path);
  if (!item) return 0;
  *data = item->data();
  *length = item->size();
  return 1;
}

EngineView* createView(std::uint32_t flags, const EngineHost* host) {
  // Only loadData and call are required; the other callbacks may be null.
  if (!host || !host->loadData || !host->call) return nullptr;
  auto view = std::make_unique<EngineView>();
  view->flags = flags;
  view->host = *host;

  // Without random numbers there is no token, and so no view.
  const auto token = randomHex(16);
  if (!token) {
    view->log("engine: the system gave no random numbers for the page's token");
    return nullptr;
  }
  // On every failure below, returning null lets the unique_ptr free the partly built view.
  view->bridge = std::make_unique<Bridge>(systemClock(), newSessionId);

  EngineView* self = view.get();
  view->server = std::make_unique<LoopbackServer>();
  std::string error;
  LoopbackServer::Handlers handlers;
  handlers.connection.handle = [self](const HttpRequest& request) {
    PageServer* pages = self->ready.load();
    if (!pages) return HttpReply{503, "text/plain", "starting\n", {}, nullptr, nullptr};
    return pages->handle(request);
  };
  handlers.connection.showsToken = [self](const HttpRequest& request) {
    PageServer* pages = self->ready.load();
    return pages && pages->carriesToken(request);
  };
  handlers.connection.refused = [self](const std::string& kind, const std::string& line) {
    PageServer* pages = self->ready.load();
    if (pages) pages->refusedByTransport(kind, line);
  };
  handlers.tick = [self] {
    PageServer* pages = self->ready.load();
    if (pages) pages->tick();
  };
  // The server runs before the window exists; its handlers are already live, but ready is still
  // null.
  const bool started = view->server->start(std::move(handlers), error);
  if (!started) {
    view->log("engine: " + error);
    return nullptr;
  }

  if (!registerWindowClass()) {
    view->log("engine: cannot register the view's window class (error " + std::to_string(GetLastError()) + ")");
    return nullptr;
  }
  // self becomes lpCreateParams, which viewProc stores on WM_NCCREATE.
  view->window = CreateWindowExW(0, kWindowClass, L"Velmora", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, thisModule(), self);
  if (!view->window) {
    view->log("engine: cannot create the view's window (error " + std::to_string(GetLastError()) + ")");
    return nullptr;
  }
  const HWND window = view->window;
  // The calling thread becomes the UI thread; work queued from other threads wakes it by posting
  // kWakeMessage to this window.
  view->bridge->setUiThread(std::this_thread::get_id());
  view->bridge->setWakeUi([window] { PostMessageW(window, kWakeMessage, 0, 0); });

  PageServer::Settings settings;
  settings.token = *token;
  settings.port = view->server->port();
  view->pages = std::make_unique<PageServer>(
      settings, *view->bridge, [self](const std::string& url) { return loadOnUiThread(self, url); },
      [self](const std::string& name, const std::string& arguments) { return callOnUiThread(self, name, arguments); },
      [self](const std::string& line) { self->log(line); },
      std::string(reinterpret_cast<const char*>(kBridgeScript), kBridgeScriptSize));
  // Published last, so the handlers start serving only once the PageServer is fully built.
  view->ready.store(view->pages.get());
  // Starts the grace checks that close the view once the page has gone for good.
  SetTimer(window, kGraceTimer, kGraceTimerMilliseconds, nullptr);
  view->log("engine: serving on 127.0.0.1:" + std::to_string(settings.port));
  return view.release();
}

void* viewWindow(EngineView* view) { return view ? view->window : nullptr; }

int loadPage(EngineView* view, const char* url) {
  if (!view || !url) return -1;
  std::string path(url);
  if (path.compare(0, sizeof kAppScheme - 1, kAppScheme) != 0) {
    view->log("engine: cannot open a page outside the packed interface");
    return -1;
  }
  path.erase(0, sizeof kAppScheme - 1);
  if (path.compare(0, 2, "//") == 0) path.erase(0, 2);
  std::lock_guard<std::mutex> guard(view->addressLock);
  view->address = view->pages->pageAddress(path);
  return 0;
}

int dataReady(EngineView* view, const char* url, const void* data, std::size_t length) {
  // Accepted only from inside loadData and for the url being loaded; null data is allowed with
  // length 0 and gives empty bytes.
  if (!view || !url || (!data && length > 0) || !view->loadingUrl || *view->loadingUrl != url) return 0;
  view->loaded = std::string(static_cast<const char*>(data), length);
  return 1;
}

std::size_t pageAddress(EngineView* view, char* buffer, std::size_t capacity) {
  if (!view) return 0;
  std::lock_guard<std::mutex> guard(view->addressLock);
  // Copies only when the text and its zero fit, e.g. a 40-byte address needs capacity 41; the
  // length is returned either way, so a caller can retry with a larger buffer.
  if (buffer && capacity > view->address.size()) {
    view->address.copy(buffer, view->address.size());
    buffer[view->address.size()] = '\0';
  }
  return view->address.size();
}

int showView(EngineView* view) {
  if (!view) return ERROR_INVALID_PARAMETER;
  std::string address;
  {
    std::lock_guard<std::mutex> guard(view->addressLock);
    address = view->address;
  }
  // Before loadPage there is no address to open.
  if (address.empty()) return ERROR_INVALID_PARAMETER;
  const int result = openView(fromUtf8(address).value_or(std::wstring()));
  if (result != 0) view->log("engine: cannot open the page (error " + std::to_string(result) + ")");
  return result;
}

int callPage(EngineView* view, const char* name, const char* arguments, std::size_t length, EngineTextSink sink,
             void* sinkContext) {
  if (!view || !name) return ENGINE_CALL_NOT_DELIVERED;
  // Null arguments mean no values; a list that does not decode ends as NOT_DELIVERED without
  // reaching the bridge or waiting.
  const std::string list = arguments ? std::string(arguments, length) : std::string("[]");
  if (!decodeScriptValues(list)) {
    view->log(std::string("engine: unreadable arguments for the page function ") + name);
    return ENGINE_CALL_NOT_DELIVERED;
  }
  const NotifyOutcome outcome = view->bridge->notify(name, list);
  // The sink hears only of a value that exists: the result for RAN or the error for THREW.
  if (sink && !outcome.valueJson.empty()) sink(sinkContext, outcome.valueJson.data(), outcome.valueJson.size());
  return outcome.status;
}

int setOption(EngineView* view, std::uint32_t option, std::int64_t value) {
  if (!view) return -1;
  // A negative grace is refused; zero is accepted.
  if (option == ENGINE_OPTION_PAGE_GRACE_MS && value >= 0) {
    view->bridge->setGrace(std::chrono::milliseconds(value));
    return 0;
  }
  // Only a value above 0 turns the test hooks on; nothing here turns them off.
  if (option == ENGINE_OPTION_TEST_HOOKS_MS && value > 0) {
    view->pages->enableTestHooks(systemClock(), std::chrono::milliseconds(value));
    return 0;
  }
  return -1;
}

void closeView(EngineView* view) {
  // Posting WM_CLOSE lets the window's destruction run on its UI thread whichever thread calls.
  if (view && view->window) PostMessageW(view->window, WM_CLOSE, 0, 0);
}

int setPageState(EngineView* view, const char* state, std::size_t length) {
  if (!view || !state) return -1;
  std::string json(state, length);
  // The form is checked here, because the bridge stores whatever it is given.
  if (!isPageState(json)) {
    view->log("engine: a page state that is no list of page calls was refused");
    return -1;
  }
  view->bridge->setPageState(std::move(json));
  return 0;
}

// Aggregate initialisation by position, so the entries must follow the order of EngineApi's
// fields.
const EngineApi kApi = {
    VELMORA_ENGINE_API_VERSION,
    openArchive,
    closeArchive,
    archiveItem,
    createView,
    viewWindow,
    loadPage,
    dataReady,
    pageAddress,
    showView,
    callPage,
    setOption,
    closeView,
    setPageState,
};

}  // namespace

// Exported with C linkage under the name VELMORA_ENGINE_EXPORT gives, returning the one static
// table.
extern "C" __declspec(dllexport) const EngineApi* VelmoraEngineApi(void) { return &kApi; }
