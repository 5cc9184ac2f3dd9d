// What a disk job tells a person beside its percent: the step in words, the
// amount written with the speed and the time left while the image is
// applied, a warning when the disk is so slow that the apply would take more
// than an hour, and a summary at the end. The job calls it at its steps and
// hands it the apply tool's output; it sends these notifications to the page:
//
//   JobStep(step, name)          step: "disk", "apply", "bootfiles",
//                                "bootstores" or "capture"; name: the
//                                edition's name for "apply", else ""
//   JobRate(written, total, bytesPerSecond, secondsLeft)
//                                bytes as decimal text ("" when only a percent
//                                is known); secondsLeft -1 until known; at
//                                most once a second
//   JobSlowDisk(bytesPerSecond, secondsLeft)
//                                once per job
//   JobSummary(seconds, written, bytesPerSecond)
//                                the job's time, the bytes the apply wrote and
//                                their average rate over the apply
//
// A page function that fails here does not end the job: these are extras,
// so the failure is logged and the job goes on.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/notifier.h"
#include "progress/apply_figures.h"
#include "progress/transfer_meter.h"

namespace velmora {

enum class JobStep { PrepareDisk, ApplyImage, BootFiles, BootStores, CaptureSystem };

// The step's name in the JobStep notification.
const char* jobStepName(JobStep step);

class JobReport {
 public:
  // An apply predicted to take longer than this gets the slow-disk warning.
  static constexpr std::chrono::seconds kSlowApply{3600};
  static constexpr std::chrono::milliseconds kRateInterval{1000};

  // The job's time counts from here.
  JobReport(Notifier& notifier, Clock& clock);

  // The job enters `step`; `editionName` names the edition being applied.
  void step(JobStep step, const std::wstring& editionName = {});

  // The apply starts with `tool`; `editionBytes` is the edition's size as
  // the image lists it (0 when unknown).
  void applyStarted(ApplyTool tool, std::int64_t editionBytes);
  // A piece of the apply tool's output, as it was read (empty pieces keep
  // the rate and the time left going).
  void applyOutput(std::wstring_view output);
  // The apply has ended.
  void applyEnded();

  // The job has succeeded: sends the summary.
  void finished();

  // What the apply wrote so far, in bytes (0 when only a percent is known).
  std::int64_t writtenBytes() const;

 private:
  void send(const char* name, std::vector<ScriptValue> arguments);
  void sendRate(std::chrono::milliseconds now);

  Notifier& m_notifier;
  Clock& m_clock;
  std::chrono::milliseconds m_jobStart;

  std::optional<ApplyOutputReader> m_reader;
  TransferMeter m_meter;
  bool m_inBytes = true;
  std::optional<std::chrono::milliseconds> m_applyStart;
  std::optional<std::chrono::milliseconds> m_applyEnd;
  std::optional<std::chrono::milliseconds> m_lastRateSent;
  bool m_warned = false;
};

}  // namespace velmora
