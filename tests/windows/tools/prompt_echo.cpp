// An interactive console program for the console runner's tests and
// benchmark. It prints a banner and the prompt "ECHO> " (with its trailing
// space, in one write) and answers each line it reads:
//   two-bursts  "first", a pause of 600 ms, then "second" and the prompt
//   big <n>     <n> letters, a line break and the prompt, in one write
//   tick        "tick <performance counter>" and the prompt, for latency figures
//   quiet       nothing, now or later
//   bye         "bye" and ends with code 0
//   Exit        ends with code 7 (the runner's farewell)
//   other text  "echo: <text>" and the prompt
// The end of its input ends it with code 0.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

HANDLE output = INVALID_HANDLE_VALUE;
bool quiet = false;

void write(const std::string& text) {
  if (quiet) return;
  DWORD written = 0;
  WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  FlushFileBuffers(output);
}

const std::string kPrompt = "\r\nECHO> ";

bool readLine(HANDLE input, std::string& line) {
  line.clear();
  char c = 0;
  DWORD count = 0;
  while (ReadFile(input, &c, 1, &count, nullptr) && count == 1) {
    if (c == '\n') return true;
    if (c != '\r') line.push_back(c);
  }
  return !line.empty();
}

}  // namespace

int main() {
  output = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  write("prompt_echo ready" + kPrompt);
  std::string line;
  while (readLine(input, line)) {
    if (line == "Exit") return 7;
    if (line == "bye") {
      write("bye\r\n");
      return 0;
    }
    if (line == "quiet") {
      quiet = true;
    } else if (line == "two-bursts") {
      write("first\r\n");
      Sleep(600);
      write("second" + kPrompt);
    } else if (line.rfind("big ", 0) == 0) {
      const int count = std::atoi(line.c_str() + 4);
      std::string text;
      for (int i = 0; i < count; ++i) text.push_back(static_cast<char>('a' + i % 26));
      write(text + kPrompt);
    } else if (line == "tick") {
      LARGE_INTEGER now;
      QueryPerformanceCounter(&now);
      write("tick " + std::to_string(now.QuadPart) + kPrompt);
    } else {
      write("echo: " + line + kPrompt);
    }
  }
  return 0;
}
