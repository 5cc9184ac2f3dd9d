/*
 * Scans every argument for --no-view, compared ignoring ASCII case; any other argument, and any
 * repeat, changes nothing.
 */
#include "app/command_line.h"

#include "common/text.h"

namespace velmora {

CommandLine parseCommandLine(const std::vector<std::wstring>& arguments) {
  CommandLine line;
  for (const auto& argument : arguments) {
    if (equalsIgnoreCaseAscii(argument, L"--no-view")) line.noView = true;
  }
  return line;
}

}  // namespace velmora
