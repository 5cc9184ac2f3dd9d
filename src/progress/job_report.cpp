/*
 * Turns the job's steps and the apply tool's output into page notifications. applyStarted makes a
 * fresh reader and meter. Each applyOutput piece feeds the reader's latest figures into the meter,
 * sends JobRate at most once per kRateInterval, and may send JobSlowDisk once. applyEnded fixes
 * the apply's end time, and output after that is ignored. finished uses the meter and both start
 * times to build JobSummary, and every notification goes through send.
 */
#include "progress/job_report.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/text.h"
#include "log/program_log.h"

namespace velmora {

using std::chrono::milliseconds;

namespace {

ScriptValue decimalText(std::int64_t value) { return ScriptValue::string(std::to_wstring(value)); }

// Saturates instead of wrapping: 3000000000 becomes 2147483647, and a value below the range
// becomes the int32 minimum.
std::int32_t clampToInt(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

double secondsOf(milliseconds duration) { return std::chrono::duration<double>(duration).count(); }

}  // namespace

const char* jobStepName(JobStep step) {
  switch (step) {
    case JobStep::PrepareDisk:
      return "disk";
    case JobStep::ApplyImage:
      return "apply";
    case JobStep::BootFiles:
      return "bootfiles";
    case JobStep::BootStores:
      return "bootstores";
    case JobStep::CaptureSystem:
      return "capture";
  }
  return "";
}

JobReport::JobReport(Notifier& notifier, Clock& clock)
    : m_notifier(notifier), m_clock(clock), m_jobStart(clock.now()) {}

void JobReport::step(JobStep step, const std::wstring& editionName) {
  send("JobStep", {ScriptValue::string(fromAnsi(jobStepName(step))),
                   ScriptValue::string(step == JobStep::ApplyImage ? editionName : std::wstring())});
}

void JobReport::applyStarted(ApplyTool tool, std::int64_t editionBytes) {
  m_reader.emplace(tool, editionBytes);
  m_meter = TransferMeter();
  m_inBytes = true;
  m_applyStart = m_clock.now();
  m_applyEnd.reset();
  m_lastRateSent.reset();
}

void JobReport::applyOutput(std::wstring_view output) {
  // Output that arrives before applyStarted or after applyEnded is ignored, so a late piece cannot
  // move the figures past the end.
  if (!m_reader || m_applyEnd) return;
  const milliseconds now = m_clock.now();
  if (const auto figures = m_reader->read(output)) {
    m_meter.add(now, figures->doneBytes, figures->totalBytes, figures->resolutionBytes);
    m_inBytes = figures->inBytes;
  }
  if (!m_meter.hasReading()) return;
  // This runs for every piece, even one that completes no update, so the rate and the time left
  // keep moving while the tool is silent.
  if (!m_lastRateSent || now - *m_lastRateSent >= kRateInterval) sendRate(now);

  const auto left = m_meter.secondsLeft(now);
  if (m_warned || !left) return;
  // Elapsed apply time plus the estimate. For example, 1200 s in with 2700 s left predicts 3900 s,
  // which is above the 3600 s of kSlowApply. applyStarted does not reset m_warned.
  const double predicted = secondsOf(now - *m_applyStart) + static_cast<double>(*left);
  if (predicted <= static_cast<double>(kSlowApply.count())) return;
  m_warned = true;
  const auto rate = m_meter.ratePerSecond(now);
  // The rate is sent empty when only a percent is known, because it would then count tenths of a
  // percent rather than bytes.
  send("JobSlowDisk", {m_inBytes && rate ? decimalText(std::llround(*rate)) : ScriptValue::string(L""),
                       ScriptValue::integer(clampToInt(*left))});
}

void JobReport::applyEnded() {
  if (m_applyStart && !m_applyEnd) m_applyEnd = m_clock.now();
}

void JobReport::finished() {
  const milliseconds now = m_clock.now();
  const std::int64_t written = writtenBytes();
  std::int64_t average = 0;
  if (m_applyStart) {
    // Without applyEnded, the apply is taken to last until now. For example, 6000000000 bytes over
    // 600 s give an average of 10000000.
    const double applySeconds = secondsOf(m_applyEnd.value_or(now) - *m_applyStart);
    if (applySeconds > 0) average = std::llround(static_cast<double>(written) / applySeconds);
  }
  const std::int64_t seconds = std::llround(secondsOf(now - m_jobStart));
  send("JobSummary", {ScriptValue::integer(clampToInt(seconds)), decimalText(written), decimalText(average)});
}

std::int64_t JobReport::writtenBytes() const { return m_inBytes ? m_meter.done() : 0; }

void JobReport::sendRate(milliseconds now) {
  m_lastRateSent = now;
  const auto rate = m_meter.ratePerSecond(now);
  const auto left = m_meter.secondsLeft(now);
  const ScriptValue none = ScriptValue::string(L"");
  // -1 tells the page the time left is not known yet, either before 30 s of readings or while
  // there is no rate.
  send("JobRate", {m_inBytes ? decimalText(m_meter.done()) : none, m_inBytes ? decimalText(m_meter.total()) : none,
                   m_inBytes && rate ? decimalText(std::llround(*rate)) : none,
                   ScriptValue::integer(left ? clampToInt(*left) : -1)});
}

void JobReport::send(const char* name, std::vector<ScriptValue> arguments) {
  try {
    // Only ScriptError is caught; any other exception leaves this method.
    m_notifier.callScript(name, arguments);
  } catch (const ScriptError& error) {
    logLess("%s failed in the page: %s", name, error.what());
  }
}

}  // namespace velmora
