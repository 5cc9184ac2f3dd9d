// How workers report to the page: a call of one of the page's global
// functions by name. Workers get a Notifier; the shell hands in the one that
// reaches the page, tests hand in a recording one.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "common/script_value.h"

namespace velmora {

// The page function ran and failed with an error; what() is its text in the
// ANSI code page. Workers log it and end.
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Calls the page's global function `name` and returns once it has run (or
  // is held until the page loads). Throws ScriptError when it failed.
  virtual ScriptValue callScript(const std::string& name, const std::vector<ScriptValue>& arguments) = 0;
};

}  // namespace velmora
