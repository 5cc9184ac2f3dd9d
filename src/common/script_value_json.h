// The JSON form of page values, used between the page and the program and
// across the engine table. Plain JSON where it is unambiguous, a one-key
// object where JSON has no type of its own:
//   undefined -> null            boolean -> true / false
//   integer   -> 42              float   -> 100.0 (always a '.' or an exponent)
//   plain string -> "text"       symbol  -> {"symbol":"text"}
//   error string -> {"error":"text"}
//   array     -> [ ... ]         non-finite float -> {"float":"NaN"|"Infinity"|"-Infinity"}
// Reading accepts the same forms; a whole number outside the 32-bit integer
// range reads as a float, since page numbers are doubles.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/script_value.h"

namespace velmora {

std::string encodeScriptValue(const ScriptValue& value);
// A JSON array of the values.
std::string encodeScriptValues(const std::vector<ScriptValue>& values);

// Empty optional when the text is not valid JSON, not valid UTF-8, nests
// deeper than 32 levels or holds an object that is none of the forms above.
std::optional<ScriptValue> decodeScriptValue(std::string_view json);
// As decodeScriptValue, for a JSON array of values.
std::optional<std::vector<ScriptValue>> decodeScriptValues(std::string_view json);

}  // namespace velmora
