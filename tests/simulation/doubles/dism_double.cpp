// A stand-in for DISM on the simulated machine, for /Apply-Image:
//
//   dism /Apply-Image /ImageFile:"<wim>" /index:<n> /ApplyDir:<X>:\ /ScratchDir:<dir>
//
// It answers with DISM's banner, "Applying image", progress bars and "The
// operation completed successfully." (../shared/transcripts/dism-*.txt), and
// leaves a file in the scratch folder it is given (as DISM leaves its
// working files there), and puts the image's tree in place: the tree Debian's wimlib-imagex applied
// from the same image and index when the fixtures were made
// (wimlib-scenarios\<guid>-<index>.tree beside the double or its folder).
// No capture shows how DISM separates its bars in a pipe; here each bar
// follows a carriage return, ending in a blank, and the last one a line end.
//
// Every command line is recorded (records\dism.txt). Scenario keys, section
// [dism]:
//   errors=3,3,5    the first apply answers "Error: 3", the second "Error: 3",
//                   the third "Error: 5", later ones succeed
//   hang=1          after the first bars the apply goes silent for ever
//   frames=N        bars from 0 to 100 percent (default 5)
//   pace=MS         a pause between bars
// Other commands are an error of the test set-up: "Error: 87", code 87.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "double_support_win32.h"

using namespace velmora::doubles;

namespace {

constexpr char kTool[] = "dism";

std::string switchValue(const std::string& line, const char* name) {
  const auto at = lowerAscii(line).find(lowerAscii(name));
  if (at == std::string::npos) return {};
  std::size_t start = at + std::strlen(name);
  if (start < line.size() && line[start] == '"') {
    const auto end = line.find('"', start + 1);
    return line.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
  }
  const auto end = line.find(' ', start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// "[=====      42.0%         ]": 58 places between the brackets, filled with
// '=' to the percentage, the figure ending at the 32nd place.
std::string bar(int percent) {
  std::string inside(58, ' ');
  const int filled = percent * 58 / 100;
  for (int i = 0; i < filled; ++i) inside[i] = '=';
  char figure[16];
  std::snprintf(figure, sizeof figure, "%d.0%%", percent);
  const std::size_t length = std::strlen(figure);
  inside.replace(32 - length, length, figure);
  return "[" + inside + "]";
}

int error(int code, const char* message) {
  writeOut("\r\nError: " + std::to_string(code) + "\r\n\r\n" + message +
           "\r\n\r\nThe DISM log file can be found at C:\\Windows\\Logs\\DISM\\dism.log\r\n");
  return code;
}

const char* messageOf(int code) {
  switch (code) {
    case 2:
      return "The system cannot find the file specified.";
    case 3:
      return "The system cannot find the path specified.";
    case 87:
      return "The parameter is incorrect.";
    case 112:
      return "There is not enough space on the disk.";
    case 1117:
      return "The request could not be performed because of an I/O device error.";
    default:
      return "The operation failed.";
  }
}

}  // namespace

int main() {
  const std::string line = argumentText();
  record(kTool, line);
  writeOut("\r\nDeployment Image Servicing and Management tool\r\nVersion: 10.0.19041.844\r\n\r\n");
  if (lowerAscii(line).find("/apply-image") == std::string::npos) return error(87, messageOf(87));

  int attempt = 0;
  for (const auto& earlier : recorded(kTool)) {
    if (lowerAscii(earlier).find("/apply-image") != std::string::npos) ++attempt;
  }
  std::vector<int> errors;
  const std::string planned = scenarioValue(kTool, "errors");
  for (std::size_t start = 0; start < planned.size();) {
    const auto end = planned.find(',', start);
    errors.push_back(std::atoi(planned.substr(start, end - start).c_str()));
    start = end == std::string::npos ? planned.size() : end + 1;
  }

  const std::string image = switchValue(line, "/ImageFile:");
  const std::string index = switchValue(line, "/index:");
  std::string target = switchValue(line, "/ApplyDir:");
  while (!target.empty() && target.back() == '\\') target.pop_back();
  const std::wstring guid = imageGuid(widen(image));
  if (guid.empty()) return error(2, messageOf(2));

  const std::string scratch = switchValue(line, "/ScratchDir:");
  if (!scratch.empty()) {
    const std::wstring file = widen(scratch) + (scratch.back() == '\\' ? L"" : L"\\") + L"dism-" +
                              std::to_wstring(GetCurrentProcessId()) + L".tmp";
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  writeOut("Applying image\r\n");
  const int frames = scenarioNumber(kTool, "frames", 5);
  const int pace = scenarioNumber(kTool, "pace", 0);
  const bool failing = attempt >= 1 && static_cast<std::size_t>(attempt) <= errors.size();
  for (int frame = 0; frame < frames; ++frame) {
    const int percent = frame * 100 / frames;
    writeOut("\r" + bar(percent) + " ");
    stillAlive(kTool);
    pause(kTool, pace);
    if (frame == 1 && scenarioNumber(kTool, "hang", 0) != 0) hang(kTool);
    if (failing && frame == frames / 2) return error(errors[attempt - 1], messageOf(errors[attempt - 1]));
  }
  const std::wstring tree = imageScenarios() + L"\\" + guid + L"-" + widen(index) + L".tree";
  if (!copyTree(tree, widen(target))) return error(1117, messageOf(1117));
  writeOut("\r" + bar(100) + "\r\nThe operation completed successfully.\r\n");
  return 0;
}
