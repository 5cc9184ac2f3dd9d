// The job report: the step notifications, the rate at most once a second
// with a time left that stays near the truth on a steady apply, the
// slow-disk warning once for a slow apply and never for a fast one, and the
// summary.
#include "progress/job_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "manual_clock.h"
#include "recording_notifier.h"

namespace velmora {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;
using testing::ManualClock;
using testing::RecordedCall;

// One mebibyte, 1048576 bytes; the simulated tool prints an update at every multiple of five of
// these.
constexpr std::int64_t kMiB = std::int64_t{1} << 20;

// Records the notifications with the clock's time; can make the page fail.
class TimedNotifier final : public Notifier {
 public:
  // Keeps a reference to the clock, so the clock must outlive the notifier; each recorded call is
  // stamped with the clock's time.
  explicit TimedNotifier(Clock& clock) : m_clock(clock) {}
  // The call is recorded before the throw, so a failing page call still counts in calls, which the
  // last test relies on.
  ScriptValue callScript(const std::string& name, const std::vector<ScriptValue>& arguments) override {
    calls.push_back({m_clock.now(), {name, arguments}});
    if (failing) throw ScriptError("TypeError: x is undefined");
    return {};
  }
  // Returns copies of the matching calls, each with its time, in the order they were made.
  std::vector<std::pair<milliseconds, RecordedCall>> named(const std::string& name) const {
    std::vector<std::pair<milliseconds, RecordedCall>> found;
    for (const auto& call : calls) {
      if (call.second.name == name) found.push_back(call);
    }
    return found;
  }

  std::vector<std::pair<milliseconds, RecordedCall>> calls;
  // When set, every call throws a ScriptError after it has been recorded.
  bool failing = false;

 private:
  Clock& m_clock;
};

// wimlib-imagex applying `totalBytes` of file data at a steady rate: the
// updates it prints (every 5 MiB, sizes in whole MiB as the tool counts
// them below 10 GB, in GiB from there on) between two moments.
class SteadyWimlibApply {
 public:
  // m_unit is the shift from bytes to the printed unit: 20 for MiB, or 30 for GiB from 10000000000
  // bytes up. The shift truncates, so 12000000000 bytes prints as 11 GiB.
  SteadyWimlibApply(std::int64_t totalBytes, double bytesPerSecond)
      : m_total(totalBytes), m_rate(bytesPerSecond), m_unit(totalBytes >= 10000000000 ? 30 : 20) {}

  // Bytes done after t at the fixed rate, clamped to the total; at 30e6 bytes a second, t = 500 ms
  // gives 15000000.
  std::int64_t trueDone(milliseconds t) const {
    return std::min<std::int64_t>(m_total, static_cast<std::int64_t>(m_rate * t.count() / 1000.0));
  }
  // The exact time left as a double, the reference the report's whole-second estimates are held
  // against.
  double trueSecondsLeft(milliseconds t) const { return static_cast<double>(m_total - trueDone(t)) / m_rate; }
  // Rounded up to the next whole millisecond.
  milliseconds duration() const { return milliseconds(static_cast<std::int64_t>(std::ceil(m_total / m_rate * 1000))); }

  // What the tool printed after `from` up to `to`.
  std::wstring outputBetween(milliseconds from, milliseconds to) {
    std::wostringstream out;
    const std::int64_t step = 5 * kMiB;
    // Starts at the first multiple of 5 MiB above what was done at from, because a multiple equal
    // to that was already printed by the previous call; done going from 12 MiB to 23 MiB prints 15
    // and 20 MiB.
    for (std::int64_t printed = (trueDone(from) / step + 1) * step; printed <= trueDone(to); printed += step) {
      out << update(printed);
    }
    // m_done makes the closing update and the done line appear once, although every later call
    // also finds the total reached.
    if (trueDone(to) == m_total && !m_done) {
      m_done = true;
      out << update(m_total) << L"\r\nDone applying WIM image.\r\n";
    }
    return out.str();
  }

 private:
  // Each line begins with a carriage return, as the tool overwrites its line. Sizes truncate to
  // whole units and the percentage uses integer division, so 5 MiB of 7723 MiB shows 0%.
  std::wstring update(std::int64_t done) const {
    std::wostringstream line;
    const wchar_t* unit = m_unit == 30 ? L"GiB" : L"MiB";
    line << L"\rExtracting file data: " << (done >> m_unit) << L" " << unit << L" of " << (m_total >> m_unit) << L" "
         << unit << L" (" << done * 100 / m_total << L"%) done";
    return line.str();
  }

  std::int64_t m_total;
  double m_rate;
  int m_unit;
  bool m_done = false;
};

// Runs a whole apply through the report as the job's 500 ms loop does.
void runApply(JobReport& report, ManualClock& clock, SteadyWimlibApply& apply) {
  report.step(JobStep::ApplyImage, L"Windows 10 Pro");
  report.applyStarted(ApplyTool::Wimlib, 15587021541);
  // Times handed to apply are measured from here, the same base that trueDone uses.
  const milliseconds start = clock.now();
  milliseconds last{0};
  // A first line that is not an update goes in before any progress.
  report.applyOutput(
      L"Applying image 4 (\"Windows 10 Pro\") from \"E:\\sources\\install.wim\" to directory \"F:\"\r\n");
  // Each pass moves the clock 500 ms and passes on only what was printed since the last pass. The
  // loop ends with the first pass at or past duration, so 600 MiB at 10 MiB a second takes 120
  // passes, 60 s.
  while (last < apply.duration()) {
    clock.sleepFor(500ms);
    const milliseconds t = clock.now() - start;
    report.applyOutput(apply.outputBetween(last, t));
    last = t;
  }
  report.applyEnded();
}

// The fourth JobRate argument is the seconds left, with -1 meaning no estimate; -2 comes back when
// the argument holds no integer, so it never passes for either.
int secondsLeftOf(const RecordedCall& call) { return call.arguments[3].intOr(-2); }

// Only the apply step keeps its name: BootFiles is given one but is expected with an empty name.
TEST(JobReportTest, StepsInOrderWithTheEditionsNameForTheApply) {
  ManualClock clock;
  TimedNotifier notifier(clock);
  JobReport report(notifier, clock);
  report.step(JobStep::CaptureSystem);
  report.step(JobStep::PrepareDisk);
  report.step(JobStep::ApplyImage, L"Windows 10 Pro für Workstations");
  report.step(JobStep::BootFiles, L"ignored");
  report.step(JobStep::BootStores);
  std::vector<RecordedCall> expected;
  for (const auto& [step, name] :
       std::vector<std::pair<const wchar_t*, const wchar_t*>>{{L"capture", L""},
                                                              {L"disk", L""},
                                                              {L"apply", L"Windows 10 Pro für Workstations"},
                                                              {L"bootfiles", L""},
                                                              {L"bootstores", L""}}) {
    expected.push_back({"JobStep", {ScriptValue::string(step), ScriptValue::string(name)}});
  }
  std::vector<RecordedCall> seen;
  // The times are dropped; only call names and arguments are compared.
  for (const auto& call : notifier.calls) seen.push_back(call.second);
  EXPECT_EQ(seen, expected);
}

struct SteadyCase {
  const char* name;
  std::int64_t totalBytes;
  double bytesPerSecond;
  // True when exactly one slow-disk warning is expected, false when none is.
  bool warned;
};

TEST(JobReportTest, ASteadyApplyGetsAFairEstimateAndTheWarningOnlyWhenSlow) {
  // The second case's rate makes 7723 MiB take 3500 s.
  const SteadyCase cases[] = {
      {"fast, 7.5 GiB at 30 MB/s", 7723 * kMiB, 30e6, false},
      {"just under an hour", 7723 * kMiB, 7723.0 * kMiB / 3500, false},
      {"slow, 7.5 GiB at 1.5 MB/s", 7723 * kMiB, 1.5e6, true},
      // Counted in whole GiB by the tool.
      {"slow, 12 GB at 2 MB/s", 12000000000, 2e6, true},
  };
  for (const auto& [name, total, rate, warned] : cases) {
    SCOPED_TRACE(name);
    // A fresh clock, notifier and report for each case keep one case's calls out of the next.
    ManualClock clock;
    TimedNotifier notifier(clock);
    JobReport report(notifier, clock);
    SteadyWimlibApply apply(total, rate);
    const milliseconds start = clock.now();
    runApply(report, clock, apply);

    const auto rates = notifier.named("JobRate");
    ASSERT_FALSE(rates.empty());
    // Starts a second before zero, so the first rate passes the spacing check whenever it comes.
    milliseconds previous{-1000};
    int estimates = 0;
    for (const auto& [at, call] : rates) {
      ASSERT_GE(at - previous, 1000ms) << "two rates within a second";
      previous = at;
      const int left = secondsLeftOf(call);
      // Before 30 s of apply data no estimate is allowed, so the time left must be -1.
      if (at - start < 30s) {
        EXPECT_EQ(left, -1) << "an estimate before 30 s of data";
        continue;
      }
      // A later rate may still lack an estimate; it is skipped here but still counts in rates.size
      // below.
      if (left < 0) continue;
      ++estimates;
      // The bound below is 20 % of the true time left, but at least 2 s: 100 s left allows 20 s,
      // and 5 s left allows 2 s.
      const double truth = apply.trueSecondsLeft(at - start);
      // Whole seconds and the 500 ms between looks allow a second or two.
      EXPECT_LE(std::abs(left - truth), std::max(0.2 * truth, 2.0)) << "at " << (at - start).count() << " ms";
    }
    // More than half of all rates must carry an estimate, the rates of the first 30 s included.
    EXPECT_GT(estimates, static_cast<int>(rates.size()) / 2);

    const auto warnings = notifier.named("JobSlowDisk");
    ASSERT_EQ(warnings.size(), warned ? 1u : 0u);
    if (warned) {
      const auto& [at, call] = warnings.front();
      EXPECT_GE(at - start, 30s);
      // The first argument is the rate as decimal text and must be within 5 % of the apply's rate;
      // the second is the time left in seconds, within 20 % of the truth at that moment.
      EXPECT_NEAR(std::stod(call.arguments[0].text()), rate, 0.05 * rate);
      EXPECT_NEAR(call.arguments[1].intOr(0), apply.trueSecondsLeft(at - start),
                  0.2 * apply.trueSecondsLeft(at - start));
    }
  }
}

TEST(JobReportTest, RatesCarryBytesWrittenAndTotal) {
  ManualClock clock;
  TimedNotifier notifier(clock);
  JobReport report(notifier, clock);
  // The total given here is 0, so the total in each rate comes from the tool's own "of 100 MiB".
  report.applyStarted(ApplyTool::Wimlib, 0);
  report.applyOutput(L"\rExtracting file data: 0 MiB of 100 MiB (0%) done");
  clock.advance(2000ms);
  report.applyOutput(L"\rExtracting file data: 10 MiB of 100 MiB (10%) done");
  clock.advance(2000ms);
  report.applyOutput(L"\rExtracting file data: 20 MiB of 100 MiB (20%) done");
  const auto rates = notifier.named("JobRate");
  ASSERT_EQ(rates.size(), 3u);
  const auto& first = rates[0].second.arguments;
  // Byte counts go as decimal text, so 100 MiB is 104857600. The first rate has no speed yet and,
  // being before 30 s, no time left.
  EXPECT_EQ(first, (std::vector<ScriptValue>{ScriptValue::string(L"0"), ScriptValue::string(L"104857600"),
                                             ScriptValue::string(L""), ScriptValue::integer(-1)}));
  const auto& last = rates[2].second.arguments;
  // 20 MiB, 20971520 bytes, in 4 s gives 5242880 bytes a second; the time left is still -1 at 4 s.
  EXPECT_EQ(last, (std::vector<ScriptValue>{ScriptValue::string(L"20971520"), ScriptValue::string(L"104857600"),
                                            ScriptValue::string(L"5242880"), ScriptValue::integer(-1)}));
}

// DISM prints only a percentage, so the bytes-done and speed arguments stay empty while a time
// left is still estimated.
TEST(JobReportTest, DismWithoutAKnownSizeGivesTheTimeLeftButNoBytes) {
  ManualClock clock;
  TimedNotifier notifier(clock);
  JobReport report(notifier, clock);
  report.applyStarted(ApplyTool::Dism, 0);
  // 1 % every 10 s.
  for (int tenths = 0; tenths <= 400; ++tenths) {
    std::wostringstream bar;
    // After 400 one-second passes the bar reads 40.0 %, and the 60 % left at 10 s a percent makes
    // 600 s.
    bar << L"\r[===     " << tenths / 10 << L"." << tenths % 10 << L"%        ]";
    report.applyOutput(bar.str());
    clock.sleepFor(1000ms);
  }
  const auto last = notifier.named("JobRate").back().second;
  EXPECT_EQ(last.arguments[0], ScriptValue::string(L""));
  EXPECT_EQ(last.arguments[2], ScriptValue::string(L""));
  EXPECT_NEAR(secondsLeftOf(last), 600, 3);
}

// The summary's first argument is the whole job's time: 20 s before the apply, the apply's 60 s
// and 15 s after it make 95 s.
TEST(JobReportTest, TheSummaryHasTheJobsTimeTheBytesWrittenAndTheApplysAverage) {
  ManualClock clock;
  TimedNotifier notifier(clock);
  JobReport report(notifier, clock);
  report.step(JobStep::PrepareDisk);
  clock.advance(20s);
  SteadyWimlibApply apply(600 * kMiB, 10.0 * kMiB);  // 60 s
  runApply(report, clock, apply);
  report.step(JobStep::BootFiles);
  clock.advance(15s);
  report.finished();
  const auto summaries = notifier.named("JobSummary");
  ASSERT_EQ(summaries.size(), 1u);
  const auto& arguments = summaries.front().second.arguments;
  EXPECT_EQ(arguments[0], ScriptValue::integer(95));
  EXPECT_EQ(arguments[1], ScriptValue::string(std::to_wstring(600 * kMiB)));
  // 600 MiB over the apply's 60 s averages 10 MiB a second.
  EXPECT_EQ(arguments[2], ScriptValue::string(std::to_wstring(10 * kMiB)));
}

TEST(JobReportTest, NoApplyMeansNothingWrittenAndNoAverage) {
  ManualClock clock;
  TimedNotifier notifier(clock);
  JobReport report(notifier, clock);
  clock.advance(3s);
  // Three seconds with no apply give 3 s, "0" bytes and a "0" average.
  report.finished();
  EXPECT_EQ(notifier.named("JobSummary").front().second.arguments,
            (std::vector<ScriptValue>{ScriptValue::integer(3), ScriptValue::string(L"0"), ScriptValue::string(L"0")}));
}

TEST(JobReportTest, APageFunctionThatFailsDoesNotEndTheReport) {
  ManualClock clock;
  TimedNotifier notifier(clock);
  notifier.failing = true;
  JobReport report(notifier, clock);
  report.step(JobStep::PrepareDisk);
  report.applyStarted(ApplyTool::Wimlib, 0);
  report.applyOutput(L"\rExtracting file data: 1 MiB of 100 MiB (1%) done");
  report.finished();
  // All three notifications are recorded although each one throws, so the report carried on past
  // every failure.
  EXPECT_EQ(notifier.calls.size(), 3u);
}

}  // namespace
}  // namespace velmora
