#include "test_hooks.h"

#include "common/script_value_json.h"
#include "common/text.h"
#include "log/program_log.h"

namespace velmora {

namespace {

// Joins the arguments as UTF-8 with ", ", so an empty list logs as "[]".
void logStandIn(const char* name, const std::vector<std::wstring>& arguments) {
  std::string list;
  for (const auto& argument : arguments) {
    if (!list.empty()) list += ", ";
    list += toUtf8(argument);
  }
  logDebug("test hook: %s [%s]", name, list.c_str());
}

}  // namespace

void useTestHookRows(WorkerRows& rows) {
  rows.makeWinToGo = [](std::vector<std::wstring> arguments) {
    logStandIn("MakeWinToGo", arguments);
    return 0;
  };
  rows.checkPEAutoRun = [] { logStandIn("CheckPEAutoRun", {}); };
  rows.powerOperate = [](const ScriptValue& code) {
    logDebug("test hook: PowerOperate [%s]", encodeScriptValue(code).c_str());
    return 0;
  };
}

}  // namespace velmora
