/*
 * Checks that readLogLevel keeps a stored LOG/LEVEL of 0, 1 or 2 without writing it, and that a
 * missing or any other value gives 2 and is written back as "2" exactly once.
 */
#include "log/log_level.h"

#include <gtest/gtest.h>

#include "memory_profile_file.h"

namespace velmora {
namespace {

TEST(LogLevel, OutOfRangeValuesBecomeTwoAndAreWrittenBack) {
  struct Case {
    const wchar_t* stored;  // nullptr: key missing
    int level;
    bool rewritten;
  };
  const Case cases[] = {
      {nullptr, 2, true}, {L"5", 2, true}, {L"-1", 2, true}, {L"3", 2, true},
      {L"2", 2, false},   {L"1", 1, false}, {L"0", 0, false},
  };
  for (const auto& c : cases) {
    testing::MemoryProfileFile settings;
    if (c.stored) settings.values()[{L"LOG", L"LEVEL"}] = c.stored;
    EXPECT_EQ(readLogLevel(settings), c.level) << (c.stored ? "stored" : "missing");
    // writes counts the profile writes made while the level was read.
    EXPECT_EQ(settings.writes, c.rewritten ? 1 : 0);
    if (c.rewritten) {
      EXPECT_EQ((settings.values()[{L"LOG", L"LEVEL"}]), L"2");
    }
  }
}

}  // namespace
}  // namespace velmora
