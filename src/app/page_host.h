// The program's side of the engine: the callbacks the view makes on the UI
// thread. Page files come through the load-data rules from the packed
// interface or the program's resources, page calls go to the native call
// table, and device arrival and removal start a USB disk list refresh.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/load_data_rules.h"
#include "app/native_call_table.h"
#include "engine/engine_api.h"

namespace velmora {

// The program's own resources, looked up by name and type.
class ResourceLoader {
 public:
  virtual ~ResourceLoader() = default;
  // The bytes of the resource a Resource target names; empty when missing.
  virtual std::string_view load(const LoadTarget& target) = 0;
};

// True for the messages that start a refresh: WM_DEVICECHANGE with
// DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE.
bool startsUsbRefresh(std::uint32_t message, std::uintptr_t wParam);

class PageHost {
 public:
  PageHost(const EngineApi& engine, EngineArchive* archive, ResourceLoader& resources, const NativeCallTable& calls);
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  // The callbacks to hand to createView, with this object as their context.
  EngineHost engineHost();

  void onUsbRefresh(std::function<void()> startRefresh) { m_startRefresh = std::move(startRefresh); }
  void onDestroyed(std::function<void()> destroyed) { m_destroyed = std::move(destroyed); }
  // Whether the program has work that must outlive its page (a job runs).
  void onBusy(std::function<bool()> busy) { m_busy = std::move(busy); }

  // The load-data handler: ENGINE_LOAD_OK or ENGINE_LOAD_DISCARD.
  int loadData(EngineView* view, const std::string& url);
  // A page call: its result value as JSON, or empty when not handled.
  std::optional<std::string> call(const std::string& name, std::string_view argumentsJson);
  // The window message hook; never marks a message handled.
  void message(std::uint32_t message, std::uintptr_t wParam);
  // The view's window is gone.
  void destroyed();
  bool busy() const { return m_busy && m_busy(); }

 private:
  const EngineApi& m_engine;
  EngineArchive* m_archive;
  ResourceLoader& m_resources;
  const NativeCallTable& m_calls;
  std::function<void()> m_startRefresh;
  std::function<void()> m_destroyed;
  std::function<bool()> m_busy;
};

}  // namespace velmora
