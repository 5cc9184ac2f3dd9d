// The values exchanged with the page: call arguments, results and the
// arguments of notifications. They keep every distinction the page relies on:
// undefined vs 0 vs "", integer vs float (100 vs 100.0), plain vs symbol-kind
// strings, and error strings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

class ScriptValue {
 public:
  enum class Type { Undefined, Boolean, Integer, Float, String, Array };
  enum class StringKind { Plain, Symbol, Error };

  ScriptValue() = default;  // undefined

  static ScriptValue boolean(bool value);
  static ScriptValue integer(std::int32_t value);
  static ScriptValue floating(double value);
  static ScriptValue string(std::wstring text);
  // Narrow text in the ANSI code page, handed to the page as a symbol-kind string.
  static ScriptValue symbolFromAnsi(const std::string& text);
  static ScriptValue symbol(std::wstring text);
  static ScriptValue error(std::wstring text);
  static ScriptValue array(std::vector<ScriptValue> elements = {});

  Type type() const { return m_type; }
  StringKind stringKind() const { return m_kind; }
  bool isUndefined() const { return m_type == Type::Undefined; }
  bool isInteger() const { return m_type == Type::Integer; }
  bool isString() const { return m_type == Type::String; }
  bool isError() const { return m_type == Type::String && m_kind == StringKind::Error; }

  // The integer, or `fallback` when the value is not an integer.
  std::int32_t intOr(std::int32_t fallback) const { return isInteger() ? m_int : fallback; }
  bool boolValue() const { return m_int != 0; }
  double floatValue() const { return m_float; }
  // A string's characters; any other value's text form (toString()).
  std::wstring text() const;
  // The text form of any value: "42", "100.0", "true", "undefined", "[1,\"a\"]".
  std::wstring toString() const;

  const std::vector<ScriptValue>& elements() const { return m_elements; }
  void append(ScriptValue element);

  bool operator==(const ScriptValue& other) const;
  bool operator!=(const ScriptValue& other) const { return !(*this == other); }

 private:
  Type m_type = Type::Undefined;
  StringKind m_kind = StringKind::Plain;
  std::int32_t m_int = 0;
  double m_float = 0;
  std::wstring m_text;
  std::vector<ScriptValue> m_elements;
};

}  // namespace velmora
