// Power operations through a recording stand-in for the machine, and the
// process-name rule of the leftover-tool cleanup.
#include <gtest/gtest.h>

#include "power/power_operate.h"
#include "power/process_name.h"

namespace velmora {
namespace {

// Records each requested operation as a word instead of acting on the machine; privilegeResult
// decides what the privilege step returns.
class RecordingPowerSystem final : public PowerSystem {
 public:
  int enableShutdownPrivilege() override {
    ++privilegeCalls;
    return privilegeResult;
  }
  void initiateShutdown(bool restart) override { requests.push_back(restart ? "restart" : "shut down"); }
  void setSystemPowerState(bool suspend) override { requests.push_back(suspend ? "sleep" : "hibernate"); }

  int privilegeResult = kPowerRequested;
  int privilegeCalls = 0;
  std::vector<std::string> requests;
};

TEST(PowerOperate, EachCodeRequestsItsOperation) {
  // Codes 1 to 4 map to shut down, restart, hibernate and sleep; each returns 0 and issues exactly
  // one request.
  const std::pair<int, const char*> cases[] = {{1, "shut down"}, {2, "restart"}, {3, "hibernate"}, {4, "sleep"}};
  for (const auto& [code, request] : cases) {
    RecordingPowerSystem system;
    EXPECT_EQ(PowerOperate(ScriptValue::integer(code), system), 0) << code;
    EXPECT_EQ(system.requests, std::vector<std::string>{request}) << code;
  }
}

TEST(PowerOperate, ABadCodeDoesNothing) {
  // Out-of-range integers and every non-integer value, including the string "1", the float 1.0,
  // true and undefined, are rejected before the privilege is even asked for.
  const ScriptValue cases[] = {ScriptValue::integer(0),
                               ScriptValue::integer(5),
                               ScriptValue::integer(-1),
                               ScriptValue::string(L"1"),
                               ScriptValue::floating(1.0),
                               ScriptValue::boolean(true),
                               ScriptValue()};
  for (const auto& code : cases) {
    RecordingPowerSystem system;
    EXPECT_EQ(PowerOperate(code, system), kPowerBadCode) << code.toString().c_str();
    EXPECT_EQ(system.privilegeCalls, 0);
    EXPECT_TRUE(system.requests.empty());
  }
}

TEST(PowerOperate, APrivilegeFailureIsReturnedAndNothingIsRequested) {
  // Each privilege failure code comes back unchanged and stops the operation before any request.
  for (int failure : {kPowerTokenFailed, kPowerLookupFailed, kPowerAdjustFailed}) {
    RecordingPowerSystem system;
    system.privilegeResult = failure;
    EXPECT_EQ(PowerOperate(ScriptValue::integer(1), system), failure);
    EXPECT_TRUE(system.requests.empty());
  }
}

TEST(ProcessName, LowerCasedExecutableNameContainsTheWantedText) {
  struct Case {
    const wchar_t* executable;
    const wchar_t* wanted;
    bool matches;
  };
  // Only the executable is lower-cased, so an upper-case wanted text never matches. The match is a
  // substring test: "mydism.exe" contains "dism.exe" but "dismhost.exe" does not. An empty wanted
  // text is refused outright.
  const Case cases[] = {
      {L"dism.exe", L"dism.exe", true},
      {L"DISM.EXE", L"dism.exe", true},
      {L"mydism.exe", L"dism.exe", true},
      {L"dism.exe", L"DISM.EXE", false},
      {L"Dismhost.exe", L"dism.exe", false},
      {L"wimlib-imagex.exe", L"wimlib-imagex.exe", true},
      {L"dism.exe", L"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(processNameMatches(c.executable, c.wanted), c.matches) << c.executable << " / " << c.wanted;
  }
}

}  // namespace
}  // namespace velmora
