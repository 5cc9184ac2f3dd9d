/*
 * Checks the JSON form of ScriptValue in both directions. Each case is encoded and then decoded
 * back, so a change in either direction fails the test. Kinds that plain JSON cannot tell apart
 * (symbol, error and non-finite float) are written as one-key objects. A float keeps its ".0", so
 * it decodes as a float rather than an integer. The decoder also reads some forms a page sends
 * that the encoder never writes, and it returns nullopt for anything that is not exactly one
 * value.
 */
#include "common/script_value_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora {
namespace {

TEST(ScriptValueJson, EncodesEachKindItsOwnWay) {
  struct Case {
    ScriptValue value;
    const char* json;
  };
  const Case cases[] = {
      {ScriptValue(), "null"},
      {ScriptValue::integer(0), "0"},
      {ScriptValue::string(L""), "\"\""},
      {ScriptValue::integer(100), "100"},
      {ScriptValue::floating(100.0), "100.0"},
      {ScriptValue::floating(-0.25), "-0.25"},
      {ScriptValue::boolean(true), "true"},
      {ScriptValue::string(L"disabled"), "\"disabled\""},
      {ScriptValue::symbol(L"disabled"), "{\"symbol\":\"disabled\"}"},
      {ScriptValue::error(L"boom"), "{\"error\":\"boom\"}"},
      {ScriptValue::floating(std::numeric_limits<double>::infinity()), "{\"float\":\"Infinity\"}"},
      {ScriptValue::array({ScriptValue::floating(100.0), ScriptValue::symbolFromAnsi("C:\\x.wim")}),
       "[100.0,{\"symbol\":\"C:\\\\x.wim\"}]"},
      {ScriptValue::string(L"line\n\"q\" \u00e9"), "\"line\\n\\\"q\\\" \xc3\xa9\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encodeScriptValue(c.value), c.json);
    // The JSON text is streamed on failure, so the failing row can be identified.
    EXPECT_EQ(decodeScriptValue(c.json), c.value) << c.json;
  }
}

TEST(ScriptValueJson, RoundTripsNestedListsAndNaN) {
  const ScriptValue disks = ScriptValue::array({ScriptValue::array({
      ScriptValue::symbol(L"USB Disk"),
      ScriptValue::symbol(L"16008609792"),
      ScriptValue(),
      ScriptValue::integer(2),
  })});
  EXPECT_EQ(decodeScriptValue(encodeScriptValue(disks)), disks);

  // NaN has no JSON literal and never compares equal, so its round trip is checked by type and
  // std::isnan instead of EXPECT_EQ.
  const auto nan = decodeScriptValue(encodeScriptValue(ScriptValue::floating(std::nan(""))));
  ASSERT_TRUE(nan);
  EXPECT_EQ(nan->type(), ScriptValue::Type::Float);
  EXPECT_TRUE(std::isnan(nan->floatValue()));
}

TEST(ScriptValueJson, ReadsWhatAPageSends) {
  // A page's whole numbers are integers only within 32 bits.
  EXPECT_EQ(decodeScriptValue("3"), ScriptValue::integer(3));
  // This is the 32-bit boundary. INT32_MIN still decodes as an integer, while 3000000000, which
  // lies beyond it, falls back to a float, as does any exponent form such as 1e2.
  EXPECT_EQ(decodeScriptValue("-2147483648"), ScriptValue::integer(std::numeric_limits<std::int32_t>::min()));
  EXPECT_EQ(decodeScriptValue("3000000000"), ScriptValue::floating(3000000000.0));
  EXPECT_EQ(decodeScriptValue("1e2"), ScriptValue::floating(100.0));
  // The float object also accepts a plain number, not only the "Infinity" string the encoder
  // writes.
  EXPECT_EQ(decodeScriptValue("{\"float\":2}"), ScriptValue::floating(2.0));
  // An escaped surrogate pair decodes to a single code point outside the basic plane.
  EXPECT_EQ(decodeScriptValue("\"\\ud83d\\udcbe\""), ScriptValue::string(L"\U0001F4BE"));
  EXPECT_EQ(
      decodeScriptValues("[\"x\",\"text\",5]"),
      (std::vector<ScriptValue>{ScriptValue::string(L"x"), ScriptValue::string(L"text"), ScriptValue::integer(5)}));
}

TEST(ScriptValueJson, RefusesWhatIsNoValue) {
  // Forty levels of nesting are refused even though the text is well-formed JSON, so the depth the
  // decoder accepts is below forty.
  const std::string nested = std::string(40, '[') + std::string(40, ']');
  // Every row is either malformed, an object whose keys match no value kind, a lone surrogate
  // escape, or invalid UTF-8.
  const char* refused[] = {
      "",
      "[1,",
      "{}",
      "{\"symbol\":\"a\",\"error\":\"b\"}",
      "{\"symbol\":1}",
      "{\"float\":\"lots\"}",
      "{\"other\":1}",
      "\"\xff\"",
      "\"\\ud800\"",
      nested.c_str(),
  };
  for (const char* json : refused) EXPECT_EQ(decodeScriptValue(json), std::nullopt) << json;
  // decodeScriptValues wants a top-level array whose elements are all valid values. An object, an
  // array holding an invalid element, and a bare scalar all give nullopt.
  EXPECT_EQ(decodeScriptValues("{\"a\":1}"), std::nullopt);
  EXPECT_EQ(decodeScriptValues("[1,{}]"), std::nullopt);
  EXPECT_EQ(decodeScriptValues("5"), std::nullopt);
}

}  // namespace
}  // namespace velmora
