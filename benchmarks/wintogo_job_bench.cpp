// The Windows To Go job's own cost: whole jobs with tool doubles that answer
// at once, so the wall time is the time the job spends outside the tools.
// The pacing sleeps the job asks for (poll intervals, pauses between
// commands) are counted apart and not slept.
//
//   build/bench/benchmarks/wintogo_job_bench [jobs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "recording_notifier.h"
#include "test_program_log.h"
#include "wintogo/wintogo_job.h"
#include "wintogo_scenario.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

// Time flows as it does; sleeps are only added up.
class PacingClock final : public velmora::Clock {
 public:
  std::chrono::milliseconds now() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()) +
           slept;
  }
  void sleepFor(std::chrono::milliseconds duration) override { slept += duration; }
  std::chrono::milliseconds slept{0};
};

struct Figures {
  double medianMs = 0;
  double pacingSeconds = 0;
};

Figures measure(bool dism, int jobs) {
  std::vector<double> times;
  double pacing = 0;
  for (int job = 0; job < jobs; ++job) {
    RecordingNotifier notifier;
    StopRequests stops;
    DiskList disks;
    InstallSource source;
    ScriptedConsole console;
    FakeWinToGoSystem system;
    FakeBootStoreSystem bootStore;
    PacingClock clock;
    describeScenarioMachine(system, source);
    scriptWholeJob(console, dism);
    system.profileValues[L"C:\\Velmora\\ZAZadedez.ini|DerIzEvevav|Dism"] = dism ? 1 : 0;
    const WinToGoServices services{notifier, stops, disks, source, console, clock, system, bootStore, {}};

    const auto started = std::chrono::steady_clock::now();
    ThreadMakeWinToGo(services, {kScenarioImage, L"1", L"1", L"0"});
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    pacing = std::chrono::duration<double>(clock.slept).count();

    const auto calls = notifier.calls();
    if (calls.empty() || calls.back().name != "MakeWinToGoFinish" || calls.back().arguments[0].intOr(-1) != 0) {
      std::puts("the job did not succeed");
      std::exit(1);
    }
    clearProgramLog();
  }
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], pacing};
}

}  // namespace

int main(int argc, char** argv) {
  const int jobs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  for (const bool dism : {false, true}) {
    const Figures figures = measure(dism, jobs);
    std::printf("%-14s job outside the tools: %.3f ms (median of %d); pacing sleeps: %.1f s per job\n",
                dism ? "DISM" : "wimlib-imagex", figures.medianMs, jobs, figures.pacingSeconds);
  }
  return 0;
}
