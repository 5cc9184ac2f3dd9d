// A Notifier for tests: records every call, in order, from any thread.
#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "common/notifier.h"
#include "common/text.h"

namespace velmora {

// Readable values in test failures: type and text.
inline void PrintTo(const ScriptValue& value, std::ostream* out) {
  // The names are indexed by the numeric value of type(), so their order must follow the type
  // enumeration; strings add ":" plus "symbol", "error" or nothing, so a plain string x prints as
  // string:(x) and a symbol as string:symbol(x).
  static const char* const types[] = {"undefined", "bool", "int", "float", "string", "array"};
  const char* kind = value.stringKind() == ScriptValue::StringKind::Symbol  ? "symbol"
                     : value.stringKind() == ScriptValue::StringKind::Error ? "error"
                                                                            : "";
  *out << types[static_cast<int>(value.type())] << (value.isString() ? std::string(":") + kind : std::string())
       << "(" << toAnsi(value.toString()) << ")";
}

}  // namespace velmora

namespace velmora::testing {

struct RecordedCall {
  std::string name;
  std::vector<ScriptValue> arguments;
  // Compares name and every argument, so a test can compare calls() with an expected list.
  bool operator==(const RecordedCall& other) const { return name == other.name && arguments == other.arguments; }
};

// Prints a call as name(arg, arg) using the value printer above.
inline void PrintTo(const RecordedCall& call, std::ostream* out) {
  *out << call.name << "(";
  for (std::size_t i = 0; i < call.arguments.size(); ++i) {
    if (i) *out << ", ";
    PrintTo(call.arguments[i], out);
  }
  *out << ")";
}

class RecordingNotifier final : public Notifier {
 public:
  // Appends under the lock and always returns a default-constructed value.
  ScriptValue callScript(const std::string& name, const std::vector<ScriptValue>& arguments) override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.push_back({name, arguments});
    return {};
  }
  // Returns a copy taken under the lock, so a test can read it while other threads keep calling.
  std::vector<RecordedCall> calls() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls;
  }

 private:
  // Mutable so the const calls() can lock it.
  mutable std::mutex m_lock;
  std::vector<RecordedCall> m_calls;
};

}  // namespace velmora::testing
