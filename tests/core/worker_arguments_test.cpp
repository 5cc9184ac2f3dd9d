/*
 * Tests how script values become worker command lines. A number is written as its decimal text,
 * any other value becomes "0", and install source paths come out lower case with backslashes.
 */
#include "app/worker_arguments.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using List = std::vector<std::wstring>;

TEST(WorkerArguments, MakeWinToGoFallsBackForNonIntegers) {
  const ScriptValue path = ScriptValue::string(L"x");
  const ScriptValue text = ScriptValue::string(L"text");
  EXPECT_EQ(makeWinToGoArguments(path, ScriptValue::integer(2), ScriptValue::integer(5)),
            (List{L"x", L"2", L"5", L"0"}));
  EXPECT_EQ(makeWinToGoArguments(path, text, ScriptValue::integer(5)), (List{L"x", L"0", L"5", L"0"}));
  // When the third value is not an integer it takes the second's number, so (3, text) gives "3",
  // "3", while a non-integer second value alone becomes "0".
  EXPECT_EQ(makeWinToGoArguments(path, ScriptValue::integer(3), text), (List{L"x", L"3", L"3", L"0"}));
  // A floating value counts as a non-integer even when it is whole, so 3.0 gives "0".
  EXPECT_EQ(makeWinToGoArguments(path, ScriptValue::floating(3.0), ScriptValue()), (List{L"x", L"0", L"0", L"0"}));
  EXPECT_EQ(makeWinToGoArguments(ScriptValue::integer(7), ScriptValue::integer(-1), ScriptValue::integer(1)),
            (List{L"7", L"-1", L"1", L"0"}));
}

TEST(WorkerArguments, MakePEReadsANonIntegerDiskAsZero) {
  EXPECT_EQ(makePEArguments(ScriptValue::string(L"D:\\pe.wim"), ScriptValue::integer(4)), (List{L"D:\\pe.wim", L"4"}));
  EXPECT_EQ(makePEArguments(ScriptValue::string(L"D:\\pe.wim"), ScriptValue::string(L"4")),
            (List{L"D:\\pe.wim", L"0"}));
}

TEST(WorkerArguments, InstallSourceIsLowerCaseWithBackslashes) {
  EXPECT_EQ(installSourcePath(ScriptValue::string(L"D:/ISO/Win10.ISO")), L"d:\\iso\\win10.iso");
}

}  // namespace
}  // namespace velmora
