// A Notifier for tests: records every call, in order, from any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/notifier.h"

namespace velmora::testing {

struct RecordedCall {
  std::string name;
  std::vector<ScriptValue> arguments;
  bool operator==(const RecordedCall& other) const { return name == other.name && arguments == other.arguments; }
};

class RecordingNotifier final : public Notifier {
 public:
  ScriptValue callScript(const std::string& name, const std::vector<ScriptValue>& arguments) override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.push_back({name, arguments});
    return {};
  }
  std::vector<RecordedCall> calls() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls;
  }

 private:
  mutable std::mutex m_lock;
  std::vector<RecordedCall> m_calls;
};

}  // namespace velmora::testing
