#include "log/log_line.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace velmora {

std::string formatLogHeader(const LocalTime& time, unsigned long threadId, LogTag tag) {
  char id[24];
  std::snprintf(id, sizeof id, "%lu", threadId);
  char header[128];
  const int length = std::snprintf(header, sizeof header, "[%04d-%02d-%02d] [%02d-%02d-%02d] [T:%-5s] [%s]: ",
                                   time.year, time.month, time.day, time.hour, time.minute, time.second, id,
                                   tag == LogTag::Debug ? "DEBUG" : "LESS ");
  return std::string(header, static_cast<std::size_t>(std::max(length, 0)));
}

std::size_t formatLogLine(char* buffer, const std::string& header, const char* format, va_list args) {
  const std::size_t headerLength = std::min(header.size(), kLogLineArea);
  std::memcpy(buffer, header.data(), headerLength);
  const std::size_t room = kLogLineArea - headerLength;
  // vsnprintf wants room for its terminator: the buffer has one byte past the
  // area for it, and the line feed later overwrites whatever lies there.
  const int wanted = std::vsnprintf(buffer + headerLength, room + 1, format, args);
  const std::size_t messageLength = wanted < 0 ? 0 : std::min(static_cast<std::size_t>(wanted), room);
  buffer[headerLength + messageLength] = '\n';
  return headerLength + messageLength + 1;
}

}  // namespace velmora
