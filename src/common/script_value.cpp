/*
 * Builds ScriptValue instances through factory functions. Each factory sets the type tag and the
 * one payload field that type uses, and leaves the other fields at their defaults. Symbol and
 * error values are String values with a different kind. toString renders the text form, and
 * operator== compares the type tag first and then only the payload that type uses.
 */
#include "common/script_value.h"

#include <cmath>
#include <cstdio>

#include "common/text.h"

namespace velmora {

ScriptValue ScriptValue::boolean(bool value) {
  ScriptValue v;
  v.m_type = Type::Boolean;
  // Booleans share m_int with integers as 0 or 1. operator== still checks the type first, so
  // boolean true never equals integer 1.
  v.m_int = value ? 1 : 0;
  return v;
}

ScriptValue ScriptValue::integer(std::int32_t value) {
  ScriptValue v;
  v.m_type = Type::Integer;
  v.m_int = value;
  return v;
}

ScriptValue ScriptValue::floating(double value) {
  ScriptValue v;
  v.m_type = Type::Float;
  v.m_float = value;
  return v;
}

ScriptValue ScriptValue::string(std::wstring text) {
  ScriptValue v;
  v.m_type = Type::String;
  v.m_text = std::move(text);
  return v;
}

ScriptValue ScriptValue::symbolFromAnsi(const std::string& text) { return symbol(fromAnsi(text)); }

ScriptValue ScriptValue::symbol(std::wstring text) {
  ScriptValue v = string(std::move(text));
  // Symbols and errors reuse string(), so their type is String and only m_kind tells them apart.
  // Because of that, plain "a" and symbol "a" compare unequal.
  v.m_kind = StringKind::Symbol;
  return v;
}

ScriptValue ScriptValue::error(std::wstring text) {
  ScriptValue v = string(std::move(text));
  v.m_kind = StringKind::Error;
  return v;
}

ScriptValue ScriptValue::array(std::vector<ScriptValue> elements) {
  ScriptValue v;
  v.m_type = Type::Array;
  v.m_elements = std::move(elements);
  return v;
}

void ScriptValue::append(ScriptValue element) {
  // Calling append on a non-array first replaces the whole value with an empty array and drops the
  // old payload: appending 5 to integer 3 gives [5].
  if (m_type != Type::Array) *this = array();
  m_elements.push_back(std::move(element));
}

// Any string kind, symbol and error included, returns its bare characters.
std::wstring ScriptValue::text() const { return m_type == Type::String ? m_text : toString(); }

std::wstring ScriptValue::toString() const {
  switch (m_type) {
    case Type::Undefined:
      return L"undefined";
    case Type::Boolean:
      return m_int ? L"true" : L"false";
    case Type::Integer:
      return std::to_wstring(m_int);
    case Type::Float: {
      // A whole-valued finite float keeps a ".0", so that 100.0 prints as "100.0" and never as the
      // integer form "100". The 1e15 bound keeps the cast to long long in range.
      if (std::isfinite(m_float) && m_float == std::floor(m_float) && std::fabs(m_float) < 1e15) {
        return std::to_wstring(static_cast<long long>(m_float)) + L".0";
      }
      char buffer[64];
      // Other floats use 17 significant digits, which is enough to read the same double back: 0.1
      // gives "0.10000000000000001" and 1e20 gives "1e+20".
      std::snprintf(buffer, sizeof buffer, "%.17g", m_float);
      return fromAnsi(buffer);
    }
    case Type::String:
      return m_text;
    case Type::Array: {
      std::wstring out = L"[";
      for (std::size_t i = 0; i < m_elements.size(); ++i) {
        if (i) out += L",";
        const auto& e = m_elements[i];
        // Strings inside an array are wrapped in quotes whatever their kind, and nested arrays
        // recurse, as in [1,"a",[true]].
        out += e.m_type == Type::String ? L"\"" + e.m_text + L"\"" : e.toString();
      }
      return out + L"]";
    }
  }
  return {};
}

bool ScriptValue::operator==(const ScriptValue& other) const {
  if (m_type != other.m_type) return false;
  switch (m_type) {
    case Type::Undefined:
      return true;
    case Type::Boolean:
    case Type::Integer:
      return m_int == other.m_int;
    case Type::Float:
      // Floats compare with ==, so NaN never equals itself and 0.0 equals -0.0.
      return m_float == other.m_float;
    case Type::String:
      return m_kind == other.m_kind && m_text == other.m_text;
    case Type::Array:
      return m_elements == other.m_elements;
  }
  return false;
}

}  // namespace velmora
