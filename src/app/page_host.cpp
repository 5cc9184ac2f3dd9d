/*
 * Serves the engine's callbacks for one view. Each free callback casts its context back to the
 * PageHost that engineHost put there and forwards to a member. loadData resolves a URL into a
 * target and hands resource or archive bytes to the engine, call decodes the JSON arguments, runs
 * the native call table and encodes the result, and the message, destroyed and busy callbacks
 * reach hooks the owner sets, each of which may still be unset.
 */
#include "app/page_host.h"

#include <exception>

#include "common/script_value_json.h"
#include "common/text.h"
#include "log/program_log.h"

namespace velmora {

namespace {

constexpr std::uint32_t kDeviceChange = 0x0219;           // WM_DEVICECHANGE
constexpr std::uintptr_t kDeviceArrival = 0x8000;         // DBT_DEVICEARRIVAL
constexpr std::uintptr_t kDeviceRemoveComplete = 0x8004;  // DBT_DEVICEREMOVECOMPLETE

// The context is the `this` stored by engineHost, so the PageHost must outlive the view that calls
// back.
PageHost& hostOf(void* context) { return *static_cast<PageHost*>(context); }

int loadDataCallback(void* context, EngineView* view, const char* url) {
  return hostOf(context).loadData(view, url ? url : "");
}

int callCallback(void* context, const char* name, const char* arguments, std::size_t length, EngineTextSink sink,
                 void* sinkContext) {
  // Null name or arguments are read as empty.
  const auto result = hostOf(context).call(name ? name : "", std::string_view(arguments ? arguments : "", length));
  // 0 tells the engine the call was not handled, 1 that it was; with no sink the result is dropped
  // but still 1.
  if (!result) return 0;
  if (sink) sink(sinkContext, result->data(), result->size());
  return 1;
}

int messageCallback(void* context, std::uint32_t message, std::uintptr_t wParam, std::intptr_t, std::intptr_t*) {
  hostOf(context).message(message, wParam);
  return 0;
}

void destroyedCallback(void* context, EngineView*) { hostOf(context).destroyed(); }

int busyCallback(void* context) { return hostOf(context).busy() ? 1 : 0; }

void logCallback(void*, const char* line) { logDebug("%s", line ? line : ""); }

}  // namespace

bool startsUsbRefresh(std::uint32_t message, std::uintptr_t wParam) {
  return message == kDeviceChange && (wParam == kDeviceArrival || wParam == kDeviceRemoveComplete);
}

PageHost::PageHost(const EngineApi& engine, EngineArchive* archive, ResourceLoader& resources,
                   const NativeCallTable& calls)
    : m_engine(engine), m_archive(archive), m_resources(resources), m_calls(calls) {}

EngineHost PageHost::engineHost() {
  EngineHost host = {};
  host.context = this;
  host.loadData = loadDataCallback;
  host.call = callCallback;
  host.message = messageCallback;
  host.destroyed = destroyedCallback;
  host.log = logCallback;
  host.busy = busyCallback;
  return host;
}

int PageHost::loadData(EngineView* view, const std::string& url) {
  const auto wideUrl = fromUtf8(url);
  // A URL that is not valid UTF-8 is discarded.
  if (!wideUrl) return ENGINE_LOAD_DISCARD;
  const LoadTarget target = resolveLoadUrl(*wideUrl);
  switch (target.kind) {
    case LoadTarget::Kind::LeaveToEngine:
      return ENGINE_LOAD_OK;
    case LoadTarget::Kind::Discard:
      return ENGINE_LOAD_DISCARD;
    case LoadTarget::Kind::Resource: {
      const std::string_view bytes = m_resources.load(target);
      // An empty resource is discarded, so a zero-length resource can never be served.
      if (bytes.empty()) return ENGINE_LOAD_DISCARD;
      m_engine.dataReady(view, url.c_str(), bytes.data(), bytes.size());
      return ENGINE_LOAD_OK;
    }
    case LoadTarget::Kind::ArchiveItem: {
      const void* data = nullptr;
      std::size_t length = 0;
      // Discarded when there is no archive, the item is not found or it is empty. The target's
      // name goes to the engine as UTF-8.
      if (!m_archive || !m_engine.archiveItem(m_archive, toUtf8(target.name).c_str(), &data, &length) || length == 0) {
        return ENGINE_LOAD_DISCARD;
      }
      m_engine.dataReady(view, url.c_str(), data, length);
      return ENGINE_LOAD_OK;
    }
  }
  // Reached only for a kind outside the enumeration.
  return ENGINE_LOAD_DISCARD;
}

std::optional<std::string> PageHost::call(const std::string& name, std::string_view argumentsJson) {
  const auto arguments = decodeScriptValues(argumentsJson);
  // Arguments that do not decode make the call unhandled, the same as an unknown name.
  if (!arguments) return std::nullopt;
  try {
    const auto result = m_calls.call(name, *arguments);
    if (!result) return std::nullopt;
    return encodeScriptValue(*result);
  } catch (const std::exception& error) {
    // Native calls never fail towards the page.
    logDebug("native call %s failed: %s", name.c_str(), error.what());
    // An undefined value is still a result, so the page gets an answer instead of an unhandled
    // call.
    return encodeScriptValue(ScriptValue());
  }
}

void PageHost::message(std::uint32_t message, std::uintptr_t wParam) {
  // Until the owner sets the hook, device changes start nothing.
  if (startsUsbRefresh(message, wParam) && m_startRefresh) m_startRefresh();
}

void PageHost::destroyed() {
  if (m_destroyed) m_destroyed();
}

}  // namespace velmora
