/*
 * Reads the program log's level from the settings file, keeping it within 0 to 2.
 */
#include "log/log_level.h"

namespace velmora {

int readLogLevel(ProfileFile& settings) {
  const unsigned level = settings.readInt(L"LOG", L"LEVEL", 3);
  if (level > 2) {
    settings.writeString(L"LOG", L"LEVEL", L"2");
    return 2;
  }
  return static_cast<int>(level);
}

}  // namespace velmora
