// What the tool doubles share: their scenario, their record of the commands
// they got, their output and the image trees they put in place.
//
// A double finds the simulated machine through VELMORA_MACHINE (set by the
// simulated program for every tool it starts). Beside the description:
//   scenario.ini          [<tool>] keys that change the double's answers
//                         (each double's header lists its keys)
//   records\<tool>.txt    one line per command the double got, as it got it
//   records\<tool>.alive  a counter the double raises while it works: a test
//                         sees a double that was ended stop counting
// Without VELMORA_MACHINE a double still answers, with no scenario and no
// record.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::doubles {

// The description file, or empty.
std::wstring machineFile();

// A key of the tool's scenario section; `fallback` when it is not there.
std::string scenarioValue(const char* tool, const char* key, const std::string& fallback = {});
int scenarioNumber(const char* tool, const char* key, int fallback);

// Appends one line to records\<tool>.txt.
void record(const char* tool, const std::string& line);
// The lines recorded so far for the tool.
std::vector<std::string> recorded(const char* tool);
// Raises the tool's alive counter.
void stillAlive(const char* tool);

// Writes to standard output at once (no buffering): prompts have no line end.
void writeOut(std::string_view text);
void writeError(std::string_view text);

// Sleeps `milliseconds`, raising the alive counter every 100 ms.
void pause(const char* tool, int milliseconds);
// Never returns: the double hangs (raising its counter) until it is ended.
[[noreturn]] void hang(const char* tool);

// The folder of recorded images (wimlib-scenarios\) beside the double or
// beside the folder that holds it; empty when neither exists.
std::wstring imageScenarios();
// The image's GUID as 32 hex digits, from its header; empty when the file is
// no WIM.
std::wstring imageGuid(const std::wstring& image);
// Copies a folder's files and subfolders into another; false on failure.
bool copyTree(const std::wstring& from, const std::wstring& to);

// The whole file; false when it cannot be read.
bool readWholeFile(const std::wstring& path, std::string& bytes);

std::string narrow(const std::wstring& text);
std::wstring widen(const std::string& text);
std::string lowerAscii(std::string text);

// The command line after the program's own name, as the double was started.
std::string argumentText();

}  // namespace velmora::doubles
