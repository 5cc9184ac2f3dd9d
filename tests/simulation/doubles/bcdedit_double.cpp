// A stand-in for bcdedit on the simulated machine. Each start handles one
// command line, answers with bcdedit's own wording
// (../shared/transcripts/bcdedit-*.txt) and acts on the store file it names:
//
//   /createstore <path>            makes the store file (a text file here:
//                                  the header line and one line per change)
//   /store "<path>" /create ...    a new entry: a fresh identifier for
//                                  /application entries, the named one else
//   /store "<path>" /set|/delete   recorded in the store
//
// A store that does not exist gives the "could not be opened" error on
// standard error, exit code 1. The captures show no answer to /createstore
// and /delete; like /set they answer "The operation completed successfully."
//
// Every command line is recorded (records\bcdedit.txt) as it came, after the
// program's name. Scenario keys, section [bcdedit]:
//   noid=<text>     a /create whose command line contains <text> answers
//                   without an identifier (the store is not changed)
//   silent=<text>   a command line containing <text> hangs without answering
//   pace=MS         a pause before each answer
//   slow=<text>     the pause only for command lines containing <text>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "double_support_win32.h"

using namespace velmora::doubles;

namespace {

constexpr char kTool[] = "bcdedit";
constexpr char kStoreHeader[] = "velmora simulated BCD store\r\n";

std::string lower(const std::string& text) { return lowerAscii(text); }

// The value after a switch: a quoted text or the next word.
std::string switchValue(const std::string& line, const char* name) {
  const auto at = lower(line).find(name);
  if (at == std::string::npos) return {};
  std::size_t start = at + std::strlen(name);
  while (start < line.size() && line[start] == ' ') ++start;
  if (start < line.size() && line[start] == '"') {
    const auto end = line.find('"', start + 1);
    return line.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
  }
  const auto end = line.find(' ', start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool appendToStore(const std::string& store, const std::string& text) {
  const HANDLE file =
      CreateFileW(widen(store).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL wrote = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  return wrote != FALSE;
}

int cannotOpen() {
  writeError(
      "The boot configuration data store could not be opened.\r\nThe system cannot find the file specified.\r\n");
  return 1;
}

// A fresh identifier: from the store's size and the clock, so that two
// stores never share one.
std::string newIdentifier(const std::string& store) {
  std::string bytes;
  readWholeFile(widen(store), bytes);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  char text[64];
  std::snprintf(text, sizeof text, "{%08lx-%04x-11f0-a000-%012llx}", GetCurrentProcessId(),
                static_cast<unsigned>(bytes.size() & 0xffff),
                static_cast<unsigned long long>(now.QuadPart & 0xffffffffffffULL));
  return text;
}

}  // namespace

int main() {
  const std::string line = argumentText();
  record(kTool, line);
  const std::string lowered = lower(line);
  const std::string silent = scenarioValue(kTool, "silent");
  if (!silent.empty() && line.find(silent) != std::string::npos) hang(kTool);
  const std::string slow = scenarioValue(kTool, "slow");
  if (slow.empty() || line.find(slow) != std::string::npos) pause(kTool, scenarioNumber(kTool, "pace", 0));

  if (lowered.rfind("/createstore", 0) == 0) {
    const std::string store = switchValue(line, "/createstore");
    const HANDLE file = CreateFileW(widen(store).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) {
        writeError("An error occurred while attempting to create the specified store.\r\nThe file exists.\r\n");
        return 1;
      }
      return cannotOpen();
    }
    DWORD written = 0;
    WriteFile(file, kStoreHeader, sizeof kStoreHeader - 1, &written, nullptr);
    CloseHandle(file);
    writeOut("The operation completed successfully.\r\n");
    return 0;
  }

  const std::string store = switchValue(line, "/store");
  if (store.empty()) {
    writeError("The parameter is incorrect.\r\nRun \"bcdedit /?\" for command line assistance.\r\n");
    return 1;
  }
  const auto command = lowered.find(" /", lowered.find("/store") + 6);
  const std::string rest = command == std::string::npos ? std::string() : line.substr(command + 1);
  const std::string verb = lower(rest.substr(0, rest.find(' ')));

  if (verb == "/create") {
    const std::string noid = scenarioValue(kTool, "noid");
    if (!noid.empty() && line.find(noid) != std::string::npos) {
      writeOut("The operation completed successfully.\r\n");
      return 0;
    }
    std::string identifier = switchValue(rest, "/create");
    if (identifier.empty() || identifier[0] != '{' || lower(rest).find("/application") != std::string::npos) {
      identifier = newIdentifier(store);
    }
    if (!appendToStore(store, "create " + identifier + " " + rest + "\r\n")) return cannotOpen();
    writeOut("The entry " + identifier + " was successfully created.\r\n");
    return 0;
  }
  if (verb == "/set" || verb == "/delete") {
    if (!appendToStore(store, rest + "\r\n")) return cannotOpen();
    writeOut("The operation completed successfully.\r\n");
    return 0;
  }
  writeError("The parameter is incorrect.\r\nRun \"bcdedit /?\" for command line assistance.\r\n");
  return 1;
}
