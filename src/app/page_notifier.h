// The notifier the workers get: calls a global function of the page through
// the engine and waits until it ran (CallScript).
#pragma once

#include <atomic>

#include "common/notifier.h"
#include "engine/engine_api.h"

namespace velmora {

class PageNotifier final : public Notifier {
 public:
  explicit PageNotifier(const EngineApi& engine) : m_engine(engine) {}

  void attach(EngineView* view) { m_view.store(view); }

  // The function's result. Undefined when the page does not define it or the
  // view is gone; throws ScriptError (its text in the ANSI code page) when
  // the function threw.
  ScriptValue callScript(const std::string& name, const std::vector<ScriptValue>& arguments) override;

 private:
  const EngineApi& m_engine;
  std::atomic<EngineView*> m_view{nullptr};
};

}  // namespace velmora
