// Timing figures of the console runner on a real child (prompt_echo.exe,
// copied beside this program): how soon a child's output can be taken, how
// long close takes, and the CPU the program spends while a runner waits on a
// silent child. Run by hand: scripts/wine-exec build/windows/benchmarks/console_runner_bench.exe
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/handle_win32.h"
#include "common/paths.h"
#include "console/console_runner_win32.h"
#include "console/console_waits.h"

namespace {

using namespace std::chrono_literals;
using velmora::Win32ConsoleRunner;

double counterMs(LONGLONG ticks) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
}

LONGLONG counterTicks(double milliseconds) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<LONGLONG>(milliseconds * static_cast<double>(frequency.QuadPart) / 1000.0);
}

LONGLONG counterNow() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

std::wstring promptEcho() { return L"\"" + velmora::programFolder() + L"\\prompt_echo.exe\""; }

bool openAtPrompt(Win32ConsoleRunner& runner) {
  std::wstring reply;
  return runner.open(promptEcho()) && velmora::waitForPrompt(runner, reply, 10ms, 500, velmora::systemClock());
}

void report(const char* what, std::vector<double> values) {
  if (values.empty()) {
    std::printf("%-44s no samples\n", what);
    return;
  }
  std::sort(values.begin(), values.end());
  std::printf("%-44s min %7.1f ms  median %7.1f ms  max %7.1f ms  (%zu runs)\n", what, values.front(),
              values[values.size() / 2], values.back(), values.size());
}

// From the child's write to the owner's take, polling every millisecond. The
// reader pauses 100 ms before and after each pass, so output that follows
// the previous burst closely waits out those pauses; output after a longer
// silence finds the reader in its read.
void outputLatency(DWORD gapMs, const char* what) {
  Win32ConsoleRunner runner;
  if (!openAtPrompt(runner)) return std::puts("prompt_echo did not start"), void();
  std::vector<double> latencies;
  for (int i = 0; i < 30; ++i) {
    runner.send("tick\n");
    std::wstring taken;
    const LONGLONG deadline = counterNow() + counterTicks(5000);
    while ((taken = runner.takeOutput()).empty() && counterNow() < deadline) Sleep(1);
    const LONGLONG arrived = counterNow();
    long long written = 0;
    if (std::swscanf(taken.c_str(), L"tick %lld", &written) == 1) latencies.push_back(counterMs(arrived - written));
    Sleep(gapMs);
  }
  report(what, latencies);
}

double timeCloseMs(Win32ConsoleRunner& runner) {
  const LONGLONG start = counterNow();
  runner.close();
  return counterMs(counterNow() - start);
}

void closeTimes() {
  std::vector<double> silent;
  std::vector<double> ended;
  for (int i = 0; i < 10; ++i) {
    Win32ConsoleRunner runner;
    if (!openAtPrompt(runner)) continue;
    Sleep(300);  // the reader is blocked in its read
    silent.push_back(timeCloseMs(runner));
  }
  for (int i = 0; i < 10; ++i) {
    Win32ConsoleRunner runner;
    if (!openAtPrompt(runner)) continue;
    const velmora::UniqueHandle child(OpenProcess(SYNCHRONIZE, FALSE, runner.processId()));
    runner.send("bye\n");
    WaitForSingleObject(child.get(), 5000);
    Sleep(300);
    ended.push_back(timeCloseMs(runner));
  }
  report("close, silent child", silent);
  report("close, child already ended", ended);
}

double processCpuMs() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  const auto ticks = [](FILETIME t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 10000.0;
}

// A runner on a silent child, its owner in waitForPrompt (100 ms polls,
// 100 quiet polls): about ten seconds of waiting.
void cpuWhileWaiting() {
  Win32ConsoleRunner runner;
  if (!openAtPrompt(runner)) return std::puts("prompt_echo did not start"), void();
  runner.send("quiet\n");
  const double cpuBefore = processCpuMs();
  const LONGLONG start = counterNow();
  std::wstring reply;
  const bool prompt = velmora::waitForPrompt(runner, reply, 100ms, 100, velmora::systemClock());
  const double wallMs = counterMs(counterNow() - start);
  const double cpuMs = processCpuMs() - cpuBefore;
  std::printf("%-44s %7.1f ms CPU over %7.1f ms (%.3f %%)%s\n", "waiting on a silent child", cpuMs, wallMs,
              100.0 * cpuMs / wallMs, prompt ? "  [unexpected prompt]" : "");
}

}  // namespace

int main() {
  outputLatency(50, "output to take, 50 ms after the last burst");
  outputLatency(400, "output to take, 400 ms after the last burst");
  closeTimes();
  cpuWhileWaiting();
  return 0;
}
