/*
 * Variadic front ends that pack their arguments into a va_list and pass it, with their tag, to the
 * logger programLog returns.
 */
#include "log/program_log.h"

namespace velmora {

void logDebug(const char* format, ...) {
  va_list args;
  va_start(args, format);
  programLog().write(LogTag::Debug, format, args);
  va_end(args);
}

void logLess(const char* format, ...) {
  va_list args;
  va_start(args, format);
  programLog().write(LogTag::Less, format, args);
  va_end(args);
}

}  // namespace velmora
