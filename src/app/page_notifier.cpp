/*
 * Calls a page function on the attached view: the arguments go as JSON, keepText copies the
 * engine's result text into a local string, and the decoded value is returned.
 */
#include "app/page_notifier.h"

#include "common/script_value_json.h"
#include "common/text.h"

namespace velmora {

namespace {

void keepText(void* context, const char* text, std::size_t length) {
  static_cast<std::string*>(context)->assign(text, length);
}

}  // namespace

ScriptValue PageNotifier::callScript(const std::string& name, const std::vector<ScriptValue>& arguments) {
  EngineView* view = m_view.load();
  if (!view) return {};
  const std::string encoded = encodeScriptValues(arguments);
  std::string resultJson;
  const int status = m_engine.callPage(view, name.c_str(), encoded.data(), encoded.size(), keepText, &resultJson);
  const ScriptValue result = decodeScriptValue(resultJson).value_or(ScriptValue());
  if (status == ENGINE_CALL_THREW && result.isError()) throw ScriptError(toAnsi(result.text()));
  // Any status other than ran, including a throw whose result is not an error, gives undefined.
  return status == ENGINE_CALL_RAN ? result : ScriptValue();
}

}  // namespace velmora
