// The program log's line format: a fixed header (date, time, thread, tag)
// followed by the caller's printf-style message and one line feed.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace velmora {

struct LocalTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

enum class LogTag { Debug, Less };

// The bytes of a line are at most this many, before the line feed.
inline constexpr std::size_t kLogLineArea = 1300;
// The whole line buffer: the area, the line feed and room for a terminator.
inline constexpr std::size_t kLogLineBuffer = kLogLineArea + 2;

// "[YYYY-MM-DD] [HH-MM-SS] [T:<id left-aligned in 5>] [DEBUG]: " (or "[LESS ]").
std::string formatLogHeader(const LocalTime& time, unsigned long threadId, LogTag tag);

// Builds one line in `buffer` (kLogLineBuffer bytes): header, message, line
// feed. A message longer than the room left after the header is cut to that
// room, never dropped. Returns the line's length in bytes.
std::size_t formatLogLine(char* buffer, const std::string& header, const char* format, va_list args);

}  // namespace velmora
