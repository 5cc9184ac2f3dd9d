/*
 * Converts ScriptValue to and from JSON text through nlohmann::json. Encoding walks the value
 * recursively in toJson and then dumps it. Decoding first parses without exceptions, then rebuilds
 * values in fromJson, which rejects the whole input at the first element it cannot read and bounds
 * the nesting depth. Types that JSON lacks travel as one-key objects, and reading maps them back.
 */
#include "common/script_value_json.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "common/text.h"

namespace velmora {

namespace {

using Json = nlohmann::json;

// The top value has depth 0 and each enclosing array adds one. A value at depth 33 fails the whole
// decode.
constexpr int kMaximumDepth = 32;

Json toJson(const ScriptValue& value) {
  switch (value.type()) {
    case ScriptValue::Type::Undefined:
      return nullptr;
    case ScriptValue::Type::Boolean:
      return value.boolValue();
    case ScriptValue::Type::Integer:
      // The type is Integer here, so intOr returns the stored value and never its fallback.
      return value.intOr(0);
    case ScriptValue::Type::Float: {
      const double number = value.floatValue();
      // JSON numbers cannot be NaN or infinite, so these values travel as {"float":...} strings.
      if (std::isnan(number)) return Json{{"float", "NaN"}};
      if (std::isinf(number)) return Json{{"float", number > 0 ? "Infinity" : "-Infinity"}};
      // dump writes a whole-valued double such as 100.0 with its ".0", so decoding reads it back
      // as number_float and not as an integer.
      return number;
    }
    case ScriptValue::Type::String: {
      // toUtf8 turns lone surrogates into U+FFFD, so dump always gets valid UTF-8.
      std::string text = toUtf8(value.text());
      switch (value.stringKind()) {
        case ScriptValue::StringKind::Plain:
          return text;
        case ScriptValue::StringKind::Symbol:
          return Json{{"symbol", std::move(text)}};
        case ScriptValue::StringKind::Error:
          return Json{{"error", std::move(text)}};
      }
      break;
    }
    case ScriptValue::Type::Array: {
      Json list = Json::array();
      for (const auto& element : value.elements()) list.push_back(toJson(element));
      return list;
    }
  }
  return nullptr;
}

std::optional<std::wstring> wideText(const Json& json) {
  // A JSON value that is not a string, or bytes that fromUtf8 rejects, give an empty optional.
  if (!json.is_string()) return std::nullopt;
  return fromUtf8(json.get_ref<const std::string&>());
}

std::optional<ScriptValue> fromJson(const Json& json, int depth) {
  if (depth > kMaximumDepth) return std::nullopt;
  switch (json.type()) {
    case Json::value_t::null:
      return ScriptValue();
    case Json::value_t::boolean:
      return ScriptValue::boolean(json.get<bool>());
    case Json::value_t::number_integer: {
      const auto number = json.get<std::int64_t>();
      // Whole numbers within the 32-bit range become Integer; any others become Float. For
      // example, -3000000000 reads as -3000000000.0. Beyond 2^53 the conversion to double can
      // round.
      if (number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max()) {
        return ScriptValue::integer(static_cast<std::int32_t>(number));
      }
      return ScriptValue::floating(static_cast<double>(number));
    }
    case Json::value_t::number_unsigned: {
      const auto number = json.get<std::uint64_t>();
      // Non-negative whole numbers can arrive as unsigned. 2147483647 stays an Integer, while
      // 2147483648 becomes a Float.
      if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return ScriptValue::integer(static_cast<std::int32_t>(number));
      }
      return ScriptValue::floating(static_cast<double>(number));
    }
    case Json::value_t::number_float:
      return ScriptValue::floating(json.get<double>());
    case Json::value_t::string: {
      auto text = wideText(json);
      if (!text) return std::nullopt;
      return ScriptValue::string(std::move(*text));
    }
    case Json::value_t::array: {
      ScriptValue list = ScriptValue::array();
      for (const auto& element : json) {
        auto decoded = fromJson(element, depth + 1);
        // One unreadable element fails the whole array and not just that element.
        if (!decoded) return std::nullopt;
        list.append(std::move(*decoded));
      }
      return list;
    }
    case Json::value_t::object: {
      // Only one-key objects are forms; {} or two keys are rejected.
      if (json.size() != 1) return std::nullopt;
      const auto entry = json.begin();
      const std::string& key = entry.key();
      const Json& inner = entry.value();
      if (key == "symbol" || key == "error") {
        auto text = wideText(inner);
        if (!text) return std::nullopt;
        return key == "symbol" ? ScriptValue::symbol(std::move(*text)) : ScriptValue::error(std::move(*text));
      }
      if (key == "float") {
        // The "float" key also accepts a plain number, read as a double. Any string other than the
        // three names, or a non-string value, falls through to the rejection below.
        if (inner.is_number()) return ScriptValue::floating(inner.get<double>());
        if (inner == "NaN") return ScriptValue::floating(std::numeric_limits<double>::quiet_NaN());
        if (inner == "Infinity") return ScriptValue::floating(std::numeric_limits<double>::infinity());
        if (inner == "-Infinity") return ScriptValue::floating(-std::numeric_limits<double>::infinity());
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

std::optional<Json> parse(std::string_view text) {
  // With no callback and exceptions off, bad syntax yields a discarded value and no throw.
  Json json = Json::parse(text.begin(), text.end(), nullptr, false);
  if (json.is_discarded()) return std::nullopt;
  return json;
}

}  // namespace

std::string encodeScriptValue(const ScriptValue& value) { return toJson(value).dump(); }

std::string encodeScriptValues(const std::vector<ScriptValue>& values) {
  Json list = Json::array();
  for (const auto& value : values) list.push_back(toJson(value));
  return list.dump();
}

std::optional<ScriptValue> decodeScriptValue(std::string_view json) {
  const auto parsed = parse(json);
  if (!parsed) return std::nullopt;
  return fromJson(*parsed, 0);
}

std::optional<std::vector<ScriptValue>> decodeScriptValues(std::string_view json) {
  const auto parsed = parse(json);
  // The top level must be an array; a lone non-array value is rejected.
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<ScriptValue> values;
  values.reserve(parsed->size());
  for (const auto& element : *parsed) {
    // Elements start at depth 1, as they would inside an array read by decodeScriptValue.
    auto decoded = fromJson(element, 1);
    if (!decoded) return std::nullopt;
    values.push_back(std::move(*decoded));
  }
  return values;
}

}  // namespace velmora
