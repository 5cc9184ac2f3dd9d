// The one process-wide program log and the two calls every room writes with.
#pragma once

#include <string>

#include "log/logger.h"

#if defined(__GNUC__)
#define VELMORA_PRINTF_FORMAT(formatIndex, firstArg) __attribute__((format(printf, formatIndex, firstArg)))
#else
#define VELMORA_PRINTF_FORMAT(formatIndex, firstArg)
#endif

namespace velmora {

// The program's logger. The Windows build creates it before the entry point
// runs, reading its level from the settings file; tests link their own.
Logger& programLog();

// Ordinary progress lines; written at level 2.
void logDebug(const char* format, ...) VELMORA_PRINTF_FORMAT(1, 2);
// Error lines; written at levels 1 and 2.
void logLess(const char* format, ...) VELMORA_PRINTF_FORMAT(1, 2);

}  // namespace velmora
