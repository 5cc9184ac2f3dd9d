/*
 * Runs the system capture inside the PE. It reads the auto-run settings and gives letters to large
 * hidden partitions not on the target USB disk. It then refreshes the disk list, picks the source
 * partition by model, number and marker, and picks the lettered partition with the most free space
 * to hold the image. DISM /Capture-Image runs through cmd.exe, and its output is polled for the
 * success or error text and for progress bars. On success the image becomes the only install
 * source, Dism=1 is written to the configuration and the MakeWinToGo job is started for the USB
 * disk. Every failure reports a GetPartitionWimFinish code and copies the log where a folder is
 * found.
 */
#include "migration/system_capture.h"

#include <chrono>
#include <exception>
#include <memory>

#include "common/text.h"
#include "console/console_text.h"
#include "console/console_waits.h"
#include "console/runner_lease.h"
#include "log/program_log.h"
#include "migration/pe_config.h"
#include "progress/job_report.h"

namespace velmora {

namespace {

using namespace std::chrono_literals;

constexpr auto kCapturePoll = 500ms;
// DISM redraws its progress bar all through a capture; an hour without a
// single character means it is gone.
constexpr int kCaptureIdleLimit = 7200;
// Once the interpreter has ended, five more polls (about 2.5 s at 500 ms) still read whatever
// output it left before the capture is given up.
constexpr int kPollsAfterChildEnded = 5;
// When the kept reply grows past 600 characters its first 300 are dropped: 650 characters become
// 350.
constexpr std::size_t kReplyLimit = 600;
constexpr std::size_t kReplyDrop = 300;

// Both are case-sensitive substring tests; "Error" anywhere in the kept output fails the capture.
constexpr wchar_t kSuccessMarker[] = L"successfully.";
constexpr wchar_t kErrorMarker[] = L"Error";

// "<root>wtmsystem.wim" without doubling the root's final '\'.
std::wstring imagePathOn(const std::wstring& root) {
  // "D:\" stays as it is and "D:" gets a '\' added; an empty root gives the bare image name.
  return root + (root.empty() || root.back() == L'\\' ? L"" : L"\\") + kCaptureImageName;
}

class CaptureRun {
 public:
  // Holds a reference: the services must outlive run().
  explicit CaptureRun(const CaptureServices& services) : m_services(services) {}
  void run();

 private:
  void giveLettersToHiddenPartitions();
  DiskInventory snapshot();
  void chooseVolumes(const DiskInventory& disks);
  std::wstring logFolder(const DiskInventory& disks) const;
  void copyLog(const DiskInventory& disks);
  bool capture(ConsoleRunner& cmd, std::wstring& reply);

  void progress(int step, int percent) {
    m_services.notifier.callScript("MakeWinToGoProce", {ScriptValue::integer(step), ScriptValue::integer(percent)});
  }
  void finish(int code) { m_services.notifier.callScript("GetPartitionWimFinish", {ScriptValue::integer(code)}); }

  const CaptureServices& m_services;
  // An empty mountPath in m_source or m_volume means no partition was chosen.
  AutoRunSettings m_settings;
  PartitionInfo m_source;
  PartitionInfo m_volume;
};

// The target is recognised by model alone, so every disk of that model is left out, not just the
// one chosen for the build.
bool onTargetModel(const DiskInfo& disk, const AutoRunSettings& settings) { return disk.model == settings.usbDiskType; }

DiskInventory CaptureRun::snapshot() {
  // Copies the list under its lock, so callers can walk the copy without holding the lock.
  std::lock_guard<std::mutex> guard(m_services.diskList.lock);
  return m_services.diskList.disks;
}

void CaptureRun::giveLettersToHiddenPartitions() {
  logDebug("check hide partition ....");
  for (const auto& disk : snapshot()) {
    if (onTargetModel(disk, m_settings)) continue;
    for (const auto& partition : disk.partitions) {
      // Only partitions without a mount path and larger than kHiddenPartitionMinimumBytes get a
      // letter; a returned letter of 0 is logged as "none".
      if (!partition.mountPath.empty() || partition.size <= kHiddenPartitionMinimumBytes) continue;
      const wchar_t letter = m_services.assignPartitionLetter(disk.deviceNumber.diskNumber, partition.partitionNumber);
      logDebug("partition %d of disk %d: letter %s", partition.partitionNumber,
               static_cast<int>(disk.deviceNumber.diskNumber),
               letter ? toAnsi(std::wstring(1, letter)).c_str() : "none");
    }
  }
}

void CaptureRun::chooseVolumes(const DiskInventory& disks) {
  for (const auto& disk : disks) {
    if (onTargetModel(disk, m_settings)) continue;
    for (const auto& partition : disk.partitions) {
      if (partition.mountPath.empty()) continue;
      // A later matching partition replaces an earlier one, as in GetSourcePath.
      if (disk.model == m_settings.sourceDiskType && partition.partitionNumber == m_settings.sourcePartitionNumber &&
          m_services.files.exists(systemMarkerPath(partition.mountPath))) {
        m_source = partition;
      }
      // The volume with the most free space among all lettered non-target partitions, which can be
      // the source partition itself.
      if (partition.freeBytes > m_volume.freeBytes) m_volume = partition;
    }
  }
}

// Where the capture leaves its log: the product folder of the source system
// when it was found, else that of the target USB disk; never a folder
// relative to the current drive.
std::wstring CaptureRun::logFolder(const DiskInventory& disks) const {
  if (!m_source.mountPath.empty()) return productDataFolder(m_source.mountPath);
  for (const auto& disk : disks) {
    if (!onTargetModel(disk, m_settings)) continue;
    for (const auto& partition : disk.partitions) {
      if (!partition.mountPath.empty()) return productDataFolder(partition.mountPath);
    }
  }
  return {};
}

void CaptureRun::copyLog(const DiskInventory& disks) {
  const std::wstring folder = logFolder(disks);
  if (folder.empty()) {
    logLess("no folder for the capture's log: neither the source system nor the USB disk has a letter");
    return;
  }
  m_services.files.ensureParentDirectory(folder);
  m_services.files.copyLog(folder);
}

bool CaptureRun::capture(ConsoleRunner& cmd, std::wstring& reply) {
  int idle = 0;
  int afterEnd = 0;
  for (;;) {
    // Sleeps first, so the first output is read 500 ms after the command was sent.
    m_services.clock.sleepFor(kCapturePoll);
    const std::wstring burst = cmd.takeOutput();
    reply += burst;
    // Counts consecutive empty polls only; any output resets the count.
    idle = burst.empty() ? idle + 1 : 0;
    if (!reply.empty()) {
      // Success is tested before error, so output that holds both counts as a success.
      if (reply.find(kSuccessMarker) != std::wstring::npos) return true;
      if (reply.find(kErrorMarker) != std::wstring::npos) return false;
      // takeProgressBar removes each bar it reads, so one bar is reported once, as step 4.
      const int p = takeProgressBar(reply);
      if (p >= 0) progress(4, captureProgressPercent(p));
      if (reply.size() > kReplyLimit) reply.erase(0, kReplyDrop);
    }
    if (endsWithCmdPrompt(reply)) {
      logLess("DISM ended without an answer");
      return false;
    }
    if (idle >= kCaptureIdleLimit) {
      logLess("DISM printed nothing for an hour; the capture is given up");
      return false;
    }
    // afterEnd only grows once childEnded() is true, since && skips the increment before that.
    if (cmd.childEnded() && ++afterEnd > kPollsAfterChildEnded) {
      logLess("the interpreter running DISM has ended");
      return false;
    }
  }
}

void CaptureRun::run() {
  const std::wstring configPath = autoRunFilePath(m_services.files.programFolder());
  {
    const auto config = m_services.files.openProfile(configPath);
    // The profile is closed at the end of this block, before it is opened again to write Dism.
    m_settings = readAutoRunSettings(*config);
  }
  progress(4, 1);
  giveLettersToHiddenPartitions();

  // Why a refresh on this thread: the list must be read complete, not
  // while another thread rebuilds it.
  m_services.refreshDiskList();
  m_services.clock.sleepFor(1000ms);

  logDebug("find wintogoSystemPath.ini file ....");
  const DiskInventory disks = snapshot();
  chooseVolumes(disks);
  if (m_source.mountPath.empty()) {
    logDebug("get sys volumePath failed line: %d ", 203);
    copyLog(disks);
    return finish(kCaptureNothingFound);
  }
  logDebug("capture path: %s ", toAnsi(m_source.mountPath).c_str());
  if (m_volume.mountPath.empty()) {
    logDebug("get max volumePathName failed line: %d ", 215);
    finish(kCaptureNothingFound);
    return copyLog(disks);
  }
  // Only a warning: the capture goes on even when the free space may be too small for the used
  // space of the source.
  if (m_volume.freeBytes < m_source.size - m_source.freeBytes) {
    logDebug("There may be insufficient operating space line: %d ", 225);
  }
  // A partition number below 1 stops the job before DISM is started.
  if (m_source.partitionNumber < 1) {
    logDebug("partitionNumber");
    logDebug("pe log : %s  line: %d ", toAnsi(logFolder(disks)).c_str(), 247);
    copyLog(disks);
    return finish(kCaptureBadPartitionNumber);
  }

  m_services.notifier.callScript("SetOptionUI", {ScriptValue::integer(0), ScriptValue::symbolFromAnsi("disabled")});
  JobReport(m_services.notifier, m_services.clock).step(JobStep::CaptureSystem);

  Clock& clock = m_services.clock;
  RunnerLease cmd(m_services.runners.createRunner());
  if (!cmd->open(L"cmd.exe")) logLess("capture: cmd.exe could not be started");
  cmd->send("chcp 437\n");
  {
    // Why: Wine's cmd runs only the first of several lines that reach it in one read.
    std::wstring prompt;
    waitForCmdPrompt(*cmd, prompt, 100ms, 2, 10, clock);
  }
  const std::wstring root = m_volume.mountPath;
  // The scratch folder is on the same volume that receives the image.
  const std::wstring scratch = root + L"zidScartchDir\\";
  m_services.files.ensureParentDirectory(scratch);
  // The /Name and /Description given here are repeated in the ImageEdition registered after the
  // capture.
  const std::string command =
      toAnsi(L"dism /Capture-Image /ImageFile:" + root + kCaptureImageName + L" /CaptureDir:" + m_source.mountPath +
             L" /Name:ZerEdOvarud /Description:windows /Bootable /ScratchDir:" + scratch + L"\n");
  cmd->send(command);
  logDebug("captureimage: %s", command.c_str());

  std::wstring reply;
  const std::wstring imagePath = imagePathOn(root);
  // On failure the interpreter is stopped and given 2 s, the log is copied and the partial image
  // is deleted before the result is reported.
  if (!capture(*cmd, reply)) {
    logDebug("%s", toAnsi(reply).c_str());
    cmd->requestStop();
    clock.sleepFor(2000ms);
    logDebug("PE Run Error line: %d ", 341);
    copyLog(disks);
    m_services.files.deleteFile(imagePath);
    return finish(kCaptureFailed);
  }

  progress(3, 40);
  // The first disk of the USB model gives the target number; -1 when none is present.
  std::int64_t usbDisk = -1;
  for (const auto& disk : disks) {
    if (disk.model == m_settings.usbDiskType) {
      usbDisk = disk.deviceNumber.diskNumber;
      break;
    }
  }
  cmd->requestStop();
  clock.sleepFor(1000ms);
  if (usbDisk < 0) {
    finish(kCaptureFailed);
    m_services.files.deleteFile(imagePath);
    finish(0);
    AcknowledgeStop(m_services.stops, m_services.notifier);
    return copyLog(disks);
  }
  // A stop is looked at only after DISM has finished, so the captured image is kept.
  if (m_services.stops.jobStopRequested()) {
    AcknowledgeStop(m_services.stops, m_services.notifier);
    return copyLog(disks);
  }

  logDebug("wim path: %s \n", toAnsi(imagePath).c_str());
  // The captured file replaces all install images, as edition 1.
  m_services.installSource.replaceImages(
      {InstallImage{imagePath, {ImageEdition{1, L"ZerEdOvarud", L"windows", 1048576}}}});
  const std::wstring diskText = std::to_wstring(usbDisk);
  logDebug("wim iUDisk : %s \n", toAnsi(diskText).c_str());
  {
    const auto config = m_services.files.openProfile(configPath);
    // Dism=1 is written before the WinToGo job starts.
    config->writeString(kAutoRunSection, L"Dism", L"1");
  }
  // The job may run on this very thread; the capture's console is done with.
  cmd->close();
  m_services.startMakeWinToGo({imagePath, L"0", diskText, L"1"});
}

}  // namespace

// Integer arithmetic: p=100 gives (75+5)*40/100 = 32, and p=0 gives 5*40/100 = 2.
int captureProgressPercent(int p) { return ((p * 75 / 100) + 5) * 40 / 100; }

// Reads the first complete "[...]" pair: "[=== 45.0% ===]" loses its '=' signs, is trimmed to
// "45.0%", and its leading digits give 45. Without a complete pair it returns -1 and leaves the
// reply untouched; no leading digits give 0.
int takeProgressBar(std::wstring& reply) {
  const auto open = reply.find(L'[');
  if (open == std::wstring::npos) return -1;
  const auto close = reply.find(L']', open + 1);
  if (close == std::wstring::npos) return -1;
  std::wstring inside;
  for (std::size_t i = open + 1; i < close; ++i) {
    if (reply[i] != L'=') inside += reply[i];
  }
  const std::wstring_view trimmed = trimConsoleSpace(std::wstring_view(inside));
  int p = 0;
  for (std::size_t i = 0; i < trimmed.size() && trimmed[i] >= L'0' && trimmed[i] <= L'9' && p < 100000; ++i) {
    p = p * 10 + (trimmed[i] - L'0');
  }
  // Erases through the ']', so the next call starts after this bar.
  reply.erase(0, close + 1);
  return p;
}

void ThreadCaptureSystem(const CaptureServices& services) {
  // Only exceptions derived from std::exception are caught; they end the job with a log line and
  // no GetPartitionWimFinish call.
  try {
    CaptureRun(services).run();
  } catch (const std::exception& error) {
    logLess("capture ended: %s", error.what());
  }
}

}  // namespace velmora
