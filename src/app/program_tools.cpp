/*
 * Checks the tools expected beside the program, using an existence test the caller supplies, and
 * returns either the names that are missing or a single start-up log line.
 */
#include "app/program_tools.h"

#include "common/text.h"

namespace velmora {

const std::vector<ProgramTool>& programTools() {
  // Built once, on the first call; both checks below walk it in this order.
  static const std::vector<ProgramTool> tools{
      {L"wimlib-imagex.exe", false, "the edition list and the image apply"},
      {L"Console.exe", false, "opening ISO files"},
      {L"7z.dll", false, "opening ISO files"},
      {L"x64", true, "the 64-bit PE boot disk"},
      {L"x86", true, "the 32-bit PE boot disk"},
  };
  return tools;
}

std::vector<std::wstring> missingProgramTools(const ProgramItemExists& exists) {
  std::vector<std::wstring> missing;
  for (const auto& tool : programTools()) {
    if (!exists(tool.name, tool.folder)) missing.push_back(tool.name);
  }
  return missing;
}

std::string programToolsLogLine(const ProgramItemExists& exists) {
  std::string line = "program tools:";
  const char* separator = " ";
  // The first entry follows a single space and later ones a comma, e.g. "program tools:
  // wimlib-imagex.exe present, Console.exe missing (opening ISO files), ...".
  for (const auto& tool : programTools()) {
    line += separator;
    line += toUtf8(tool.name);
    if (exists(tool.name, tool.folder)) {
      line += " present";
    } else {
      line += " missing (";
      line += tool.neededFor;
      line += ")";
    }
    separator = ", ";
  }
  return line;
}

}  // namespace velmora
