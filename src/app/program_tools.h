// The tools the program runs from its own folder and that a user puts there
// (or that the release ships): which are there, and what fails without them.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velmora {

struct ProgramTool {
  std::wstring name;  // a file or folder name beside the program
  bool folder;
  const char* neededFor;  // the feature that fails without it, for the log
};

// wimlib-imagex.exe, Console.exe, 7z.dll, x64, x86: in this order.
const std::vector<ProgramTool>& programTools();

// Whether `name` (a file, or a folder when `folder`) is beside the program.
using ProgramItemExists = std::function<bool(const std::wstring& name, bool folder)>;

// The names of the tools that are not there, in the order above.
std::vector<std::wstring> missingProgramTools(const ProgramItemExists& exists);

// The start-up log line: "program tools: wimlib-imagex.exe present, x64
// missing (the PE boot disk), ...".
std::string programToolsLogLine(const ProgramItemExists& exists);

}  // namespace velmora
