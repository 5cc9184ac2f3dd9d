#include "log/log_line.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

namespace velmora {
namespace {

std::string line(const std::string& header, const char* format, ...) {
  char buffer[kLogLineBuffer];
  va_list args;
  va_start(args, format);
  const std::size_t length = formatLogLine(buffer, header, format, args);
  va_end(args);
  return std::string(buffer, length);
}

TEST(LogHeader, MatchesTheFixedLayout) {
  const LocalTime time{2022, 8, 20, 14, 7, 3};
  EXPECT_EQ(formatLogHeader(time, 5432, LogTag::Debug), "[2022-08-20] [14-07-03] [T:5432 ] [DEBUG]: ");
  EXPECT_EQ(formatLogHeader(time, 7, LogTag::Less), "[2022-08-20] [14-07-03] [T:7    ] [LESS ]: ");
  // Wider ids widen the column rather than being cut.
  EXPECT_EQ(formatLogHeader({987, 1, 2, 3, 4, 5}, 1234567, LogTag::Debug),
            "[0987-01-02] [03-04-05] [T:1234567] [DEBUG]: ");
}

TEST(LogLine, EndsTheMessageWithOneLineFeed) {
  EXPECT_EQ(line("H: ", "copy %s to %d", "a", 3), "H: copy a to 3\n");
  // A message that itself ends in a line feed leaves an empty line after it.
  EXPECT_EQ(line("H: ", "done\n"), "H: done\n\n");
  EXPECT_EQ(line("H: ", "%s", ""), "H: \n");
}

TEST(LogLine, CutsAnOverlongMessageToTheRoomLeft) {
  const std::string header(44, 'h');
  const std::string message(5000, 'm');
  const std::string written = line(header, "%s", message.c_str());
  ASSERT_EQ(written.size(), kLogLineArea + 1);
  EXPECT_EQ(written.substr(0, header.size()), header);
  EXPECT_EQ(written.substr(header.size(), kLogLineArea - header.size()), message.substr(0, kLogLineArea - header.size()));
  EXPECT_EQ(written.back(), '\n');

  // Exactly the room fits whole; one byte more is cut by one.
  const std::string exact(kLogLineArea - header.size(), 'x');
  EXPECT_EQ(line(header, "%s", exact.c_str()), header + exact + "\n");
  EXPECT_EQ(line(header, "%s", (exact + "y").c_str()), header + exact + "\n");
}

}  // namespace
}  // namespace velmora
