/*
 * Pins the ScriptValue rules the page depends on. Equality compares type as well as content,
 * text() renders every kind, intOr reads only true integers, and append() on a default value
 * yields an array.
 */
#include "common/script_value.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(ScriptValue, KeepsTheDistinctionsThePageReliesOn) {
  // Equality checks the type first: undefined, 0 and the empty string all differ, as do 100 and
  // 100.0, and true and 1.
  EXPECT_NE(ScriptValue(), ScriptValue::integer(0));
  EXPECT_NE(ScriptValue::integer(0), ScriptValue::string(L""));
  EXPECT_NE(ScriptValue::integer(100), ScriptValue::floating(100.0));
  EXPECT_NE(ScriptValue::string(L"a"), ScriptValue::symbol(L"a"));
  EXPECT_NE(ScriptValue::string(L"a"), ScriptValue::error(L"a"));
  EXPECT_NE(ScriptValue::boolean(true), ScriptValue::integer(1));
  // Arrays compare element by element.
  EXPECT_EQ(ScriptValue::array({ScriptValue::integer(1)}), ScriptValue::array({ScriptValue::integer(1)}));
}

TEST(ScriptValue, TextOfAnyValue) {
  struct Case {
    ScriptValue value;
    std::wstring text;
  };
  const Case cases[] = {
      {ScriptValue::string(L"plain"), L"plain"},
      {ScriptValue::integer(42), L"42"},
      {ScriptValue::integer(-7), L"-7"},
      {ScriptValue::floating(100.0), L"100.0"},
      {ScriptValue::floating(0.5), L"0.5"},
      {ScriptValue::boolean(false), L"false"},
      {ScriptValue(), L"undefined"},
      {ScriptValue::array({ScriptValue::integer(1), ScriptValue::string(L"a")}), L"[1,\"a\"]"},
  };
  // A float always shows a fractional part, so 100.0 stays "100.0". A default value reads as
  // "undefined", not as empty text.
  for (const auto& c : cases) EXPECT_EQ(c.value.text(), c.text);
}

TEST(ScriptValue, IntegerFallbackAppliesToEveryOtherType) {
  EXPECT_EQ(ScriptValue::integer(3).intOr(-1), 3);
  // No conversion is tried: a numeric string or a whole-valued float still gives the fallback.
  EXPECT_EQ(ScriptValue::string(L"3").intOr(-1), -1);
  EXPECT_EQ(ScriptValue::floating(3.0).intOr(-1), -1);
  EXPECT_EQ(ScriptValue().intOr(-1), -1);
}

TEST(ScriptValue, AppendingTurnsAnyValueIntoAnArray) {
  ScriptValue list;
  list.append(ScriptValue::symbolFromAnsi("Disk"));
  list.append(ScriptValue::integer(2));
  ASSERT_EQ(list.type(), ScriptValue::Type::Array);
  // symbolFromAnsi widens its narrow text, so the result equals the wide-string symbol.
  EXPECT_EQ(list.elements()[0], ScriptValue::symbol(L"Disk"));
  EXPECT_EQ(list.elements().size(), 2u);
}

}  // namespace
}  // namespace velmora
