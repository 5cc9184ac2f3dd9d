/*
 * Runs one Windows To Go job on its own thread. It takes four arguments (image path, edition
 * position, disk number, delete flag) and refreshes the shared disk list under its lock to confirm
 * the target. It then looks up the edition, formats the disk, applies the image, copies the boot
 * files and builds the BIOS and UEFI boot stores. WinToGoRun holds the values every stage and exit
 * share. Each exit sends MakeWinToGoFinish through finish() and acknowledges the stop request.
 * m_failureCode follows the current stage, so an exception caught in ThreadMakeWinToGo is reported
 * by endAfterFailure with the failing stage's code.
 */
#include "wintogo/wintogo_job.h"

#include <exception>
#include <memory>
#include <thread>

#include "common/text.h"
#include "log/program_log.h"
#include "progress/job_report.h"
#include "wintogo/boot_files.h"
#include "wintogo/disk_format.h"
#include "wintogo/image_apply.h"
#include "wintogo/tool_dialogue.h"

namespace velmora {

namespace {

using namespace std::chrono_literals;

constexpr wchar_t kScratchFolderName[] = L"zidScartchDir\\";
constexpr wchar_t kProductFolder[] = L"Velmora";
constexpr wchar_t kAutoRunFile[] = L"\\ZAZadedez.ini";
// Two of these pauses give releaseRunner its two seconds.
constexpr auto kExitPause = 1000ms;

// The boot-file rows before the first stop check (BIOS) and the rest (UEFI).
constexpr std::size_t kBiosRows = 4;
// Used only to log the row after which bootx64.efi has been copied.
constexpr std::size_t kBootx64Row = 7;

std::string ansi(const std::wstring& text) { return toAnsi(text); }

// Why a class: the exits share the job's values and each runs its actions
// in a fixed order; every exit ends the run by returning from run().
class WinToGoRun {
 public:
  // The arguments are taken by value and moved in, because the thread owns them.
  WinToGoRun(const WinToGoServices& services, std::vector<std::wstring> arguments)
      : m_s(services), m_arguments(std::move(arguments)), m_report(services.notifier, services.clock) {}

  void run();
  // After an unexpected failure: ends the tool and sends the result of the
  // stage that failed, unless a result was already sent.
  void endAfterFailure();

 private:
  // When the disk is not in the fresh list, size stays 0, so run() takes the too-small exit.
  struct DiskCheck {
    std::uint64_t size = 0;
    bool listed = false;
    bool reportsHotplug = false;
    bool target = false;  // also never a disk of the running system or the program
  };
  DiskCheck checkDisk(const ProtectedDisks& protectedDisks);
  bool findImageIndex(int& imageIndex);
  void rebuildInventoryForBoot();
  // Boot stage steps 1-5: true when the job goes on (no stop), with `code` so far.
  bool buildStores(int& code);

  // Exit actions.
  void notify(const char* name, std::vector<ScriptValue> arguments);
  void progress(int step, int x) {
    notify("MakeWinToGoProce", {ScriptValue::integer(step), ScriptValue::integer(scaledProgress(x, m_scale))});
  }
  // m_finished lets endAfterFailure tell whether a result has already gone out.
  void finish(int code) {
    m_finished = true;
    notify("MakeWinToGoFinish", {ScriptValue::integer(code)});
  }
  void acknowledgeStop();
  void deleteImage() {
    if (m_deleteFlag) m_s.system.deleteFile(m_imagePath);
  }
  void copyLog() { m_s.system.copyLogfile(m_logFolder); }
  void copyLogInDismMode() {
    if (m_dismMode) copyLog();
  }
  void emptyScratchInDismMode() {
    if (m_dismMode) m_s.system.emptyDirectoryTree(m_scratch);
  }
  // Sets the apply runner's stop flag and gives it two seconds. After a stop,
  // the tool and its `cmd` are ended first: a stopped job writes nothing more.
  void releaseRunner(bool endTool);
  void pause() { m_s.clock.sleepFor(kExitPause); }
  bool stopRequested() const { return m_s.stops.jobStopRequested(); }

  const WinToGoServices& m_s;
  std::vector<std::wstring> m_arguments;
  // The step in words, the speed and the time left, and the summary.
  JobReport m_report;
  std::wstring m_editionName;
  std::int64_t m_editionBytes = 0;

  std::wstring m_imagePath;
  int m_position = 0;
  int m_disk = 0;
  // Nonzero when the image is to be deleted on the exits that call deleteImage. It also sets
  // m_scale to 60.
  int m_deleteFlag = 0;
  int m_dismMode = 0;
  int m_scale = 100;
  std::wstring m_logFolder;
  wchar_t m_letter = 0;
  std::wstring m_scratch;
  std::unique_ptr<ConsoleRunner> m_applyRunner;
  std::wstring m_bootPartitionPath;
  std::string m_bootDevicePath;
  // Set by finish(), so a failure after a normal finish sends no second result.
  bool m_finished = false;
  // Starts at kFinishDiskTooSmall and is raised to the format, burn and BCD codes as each of those
  // stages begins.
  int m_failureCode = kFinishDiskTooSmall;
};

void WinToGoRun::notify(const char* name, std::vector<ScriptValue> arguments) {
  // Only ScriptError is caught here; any other exception reaches ThreadMakeWinToGo.
  try {
    m_s.notifier.callScript(name, arguments);
  } catch (const ScriptError& error) {
    // The page could not show it; the disk work goes on.
    logLess("ThreadMakeWinToGo: the page failed on %s: %s\n", name, error.what());
  }
}

void WinToGoRun::acknowledgeStop() {
  try {
    AcknowledgeStop(m_s.stops, m_s.notifier);
  } catch (const ScriptError& error) {
    logLess("ThreadMakeWinToGo: the page failed on LoadingStopWin: %s\n", error.what());
  }
}

// The stop flag comes first, the tool tree is ended, and the runner is closed only after both
// pauses.
void WinToGoRun::releaseRunner(bool endTool) {
  if (m_applyRunner) {
    m_applyRunner->requestStop();
    if (endTool && !m_applyRunner->endProcessTree()) logLess("ThreadMakeWinToGo: the apply tool did not end\n");
  }
  pause();
  pause();
  if (m_applyRunner) m_applyRunner->close();
}

WinToGoRun::DiskCheck WinToGoRun::checkDisk(const ProtectedDisks& protectedDisks) {
  DiskCheck check;
  DiskInventory fresh;
  // The lock is held for the whole rebuild and scan, so no other reader sees a half-built list.
  std::lock_guard<std::mutex> guard(m_s.diskList.lock);
  // Why a fresh inventory: a stick replugged since the page's last refresh
  // may carry another number now, and the number must name the disk the
  // user confirmed, not whatever holds it today.
  m_s.system.buildDiskInventory(fresh);
  m_s.diskList.disks = std::move(fresh);
  const DiskInventory& disks = m_s.diskList.disks;
  for (const DiskInfo& disk : disks) {
    // The disk number is compared as a signed 32-bit value, because m_disk comes from
    // leadingInteger.
    if (static_cast<std::int32_t>(disk.deviceNumber.diskNumber) != m_disk) continue;
    check.listed = true;
    check.size = disk.size;
    check.reportsHotplug = disk.reportsHotplug();
    check.target = isUsbTarget(disk, protectedDisks);
    break;
  }
  // The scratch place is chosen from the same fresh list, and never on the target disk.
  m_scratch = chooseScratchDirectory(disks, m_disk);
  return check;
}

// The image lookup, before anything touches the disk: the image in the
// install list, the position inside its editions, and the file present.
bool WinToGoRun::findImageIndex(int& imageIndex) {
  // The list is copied, so the pointer taken below points into this local copy and stays valid
  // only inside this call.
  const std::vector<InstallImage> images = m_s.installSource.images();
  const InstallImage* image = nullptr;
  for (const InstallImage& candidate : images) {
    if (candidate.path == m_imagePath) {
      image = &candidate;
      break;
    }
  }
  if (!image) {
    logLess("In ThreadMakeWinToGo image lookup failed: %s is not in the install list\n", ansi(m_imagePath).c_str());
    return false;
  }
  if (m_position < 0 || static_cast<std::size_t>(m_position) >= image->editions.size()) {
    logLess("In ThreadMakeWinToGo image lookup failed: edition position %d outside its %d editions\n", m_position,
            static_cast<int>(image->editions.size()));
    return false;
  }
  if (!m_s.system.fileExists(m_imagePath)) {
    logLess("In ThreadMakeWinToGo image lookup failed: %s is missing\n", ansi(m_imagePath).c_str());
    return false;
  }
  const ImageEdition& edition = image->editions[static_cast<std::size_t>(m_position)];
  imageIndex = edition.index;
  m_editionName = edition.name;
  m_editionBytes = edition.totalBytes;
  return true;
}

// The format and the apply changed the disk's partitions, so the list is rebuilt before the boot
// files are placed.
void WinToGoRun::rebuildInventoryForBoot() {
  DiskInventory fresh;
  {
    std::lock_guard<std::mutex> guard(m_s.diskList.lock);
    m_s.diskList.disks.clear();
    m_s.system.buildDiskInventory(fresh);
    m_s.diskList.disks = std::move(fresh);
    m_bootDevicePath.clear();
    for (const DiskInfo& disk : m_s.diskList.disks) {
      if (static_cast<std::int32_t>(disk.deviceNumber.diskNumber) != m_disk) continue;
      // The boot device text is that of the disk's first partition. It stays empty when the disk
      // is not listed or has no partitions.
      if (!disk.partitions.empty()) m_bootDevicePath = ansi(disk.partitions.front().deviceText);
      break;
    }
  }
  m_bootPartitionPath = partitionPath(m_disk, 1);
}

void WinToGoRun::run() {
  const std::wstring programFolder = m_s.system.programFolder();
  // Any nonzero value selects DISM; a missing entry gives 0, which selects wimlib-imagex.
  m_dismMode = m_s.system.readProfileInt(programFolder + kAutoRunFile, L"DerIzEvevav", L"Dism", 0);
  // Missing arguments become empty strings, which leadingInteger reads as 0.
  m_arguments.resize(4);
  m_imagePath = m_arguments[0];
  m_position = leadingInteger(m_arguments[1]);
  m_disk = leadingInteger(m_arguments[2]);
  m_deleteFlag = leadingInteger(m_arguments[3]);
  m_arguments.clear();
  m_arguments.shrink_to_fit();

  logDebug("In ThreadMakeWinToGo wimpath=%s iSysIndex=%d,iDisk=%d,iDelWimFlag=%d", ansi(m_imagePath).c_str(),
           m_position, m_disk, m_deleteFlag);
  // Scale 60 maps this job's 0 to 100 onto 40 to 100, after a capture that came before it.
  m_scale = m_deleteFlag ? 60 : 100;
  std::wstring sourceRoot;
  if (m_dismMode && m_s.sourcePath) sourceRoot = m_s.sourcePath();
  // Outside DISM mode, sourceRoot is empty and the folder starts with a backslash, that is, at the
  // root of the current drive.
  m_logFolder = sourceRoot + L"\\ProgramData\\" + kProductFolder + L"\\";
  logDebug("----------------Start WinToGo ----------------------");

  const ProtectedDisks protectedDisks = m_s.system.protectedDisks();
  const DiskCheck disk = checkDisk(protectedDisks);
  // E1 to E13 mark the exits. Each one sends a single finish code and acknowledges the stop.
  if (disk.size < kMinimumDiskBytes) {  // E1
    deleteImage();
    copyLogInDismMode();
    logLess("In ThreadMakeWinToGo disk size is to small,%lld", static_cast<long long>(disk.size));
    finish(kFinishDiskTooSmall);
    acknowledgeStop();
    return;
  }
  if (!disk.target) {  // E2
    // Whether the disk reports hot-plug only decides this log line; the refusal happens either
    // way.
    if (disk.reportsHotplug) {
      logLess("In ThreadMakeWinToGo disk %d holds the running system or the program, or is dynamic: refused", m_disk);
    }
    deleteImage();
    copyLogInDismMode();
    logLess("In ThreadMakeWinToGo disk size is not removeable");
    finish(kFinishDiskCannotFind);
    // A stop left pending would stop the next job right after its format.
    acknowledgeStop();
    return;
  }

  int imageIndex = 0;
  if (!findImageIndex(imageIndex)) {  // checked before the disk is wiped
    deleteImage();
    copyLogInDismMode();
    finish(kFinishBurnFail);
    acknowledgeStop();
    return;
  }

  logDebug("In ThreadMakeWinToGo start format usb!,scartch=%s", ansi(m_scratch).c_str());
  m_report.step(JobStep::PrepareDisk);
  progress(1, 1);
  m_failureCode = kFinishFormatFail;
  WinToGoSystem& system = m_s.system;
  const DiskToolServices diskTools{m_s.runners, m_s.clock,
                                   [&system] { return firstFreeDriveLetter(system.logicalDriveRoots()); },
                                   [this] { return stopRequested(); }};
  // The size in MiB. For example, 32,000,000,000 bytes >> 20 gives 30517.
  const int format = FormatWinToGoDisk(diskTools, static_cast<std::uint32_t>(m_disk), disk.size >> 20, m_letter);
  // kFormatDone is 0, and kFormatStopped is left for E4, so every other result is a format
  // failure.
  if (format > 0 && format != kFormatStopped) {  // E3
    logLess("In ThreadMakeWinToGo format usb error: %d", format);
    deleteImage();
    copyLogInDismMode();
    logLess("In ThreadMakeWinToGo format usb error");
    finish(kFinishFormatFail);
    acknowledgeStop();
    return;
  }
  if (format == kFormatStopped || stopRequested()) {  // E4
    acknowledgeStop();
    finish(kFinishUseStop);
    copyLogInDismMode();
    return;
  }

  m_failureCode = kFinishBurnFail;
  // A fresh runner, kept as a member so that the later exits and endAfterFailure can end the
  // tool's process tree.
  m_applyRunner = m_s.runners.createRunner();
  ApplyRequest request;
  request.imagePath = m_imagePath;
  request.imageIndex = imageIndex;
  request.letter = m_letter;
  request.scratchDirectory = m_scratch;
  request.dismMode = m_dismMode != 0;
  request.progressScale = m_scale;
  request.programFolder = programFolder;
  const ApplyServices applyServices{
      m_s.notifier,
      m_s.clock,
      m_s.system,
      [this] { return stopRequested(); },
      [this](int step, int percent) {
        // ImageApply has already scaled the percent, so it is sent as is, unlike in progress().
        notify("MakeWinToGoProce", {ScriptValue::integer(step), ScriptValue::integer(percent)});
      },
      [this](const std::wstring& output) { m_report.applyOutput(output); }};
  m_report.step(JobStep::ApplyImage, m_editionName);
  // Why: the image a capture hands over is listed with a stand-in size, so
  // DISM's percent gives the time left but no byte counts.
  m_report.applyStarted(m_dismMode ? ApplyTool::Dism : ApplyTool::Wimlib, m_dismMode ? 0 : m_editionBytes);
  const ApplyOutcome applied = ApplyImageToDisk(applyServices, request, *m_applyRunner);
  m_report.applyEnded();
  // A stop inside the apply is handled before the outcome is looked at. In DISM mode the scratch
  // tree is emptied before the result is sent.
  if (applied == ApplyOutcome::kStopped) {
    releaseRunner(true);
    if (m_dismMode) {  // E5
      m_s.system.emptyDirectoryTree(m_scratch);
      finish(kFinishUseStop);
      acknowledgeStop();
      logDebug("wintogo stop...");
      copyLog();
    } else {  // E6
      finish(kFinishUseStop);
      acknowledgeStop();
    }
    return;
  }
  // A stop seen after the tool had already finished or failed.
  if (stopRequested()) {  // E7
    releaseRunner(true);
    copyLogInDismMode();
    emptyScratchInDismMode();
    finish(kFinishUseStop);
    acknowledgeStop();
    return;
  }
  if (applied == ApplyOutcome::kFailed) {  // E8
    logLess("apply Failed...");
    releaseRunner(true);
    deleteImage();
    copyLogInDismMode();
    emptyScratchInDismMode();
    finish(kFinishBurnFail);
    acknowledgeStop();
    return;
  }

  m_failureCode = kFinishChangeBcdFail;
  m_report.step(JobStep::BootFiles);
  // Step 3 begins at 80, and at scale 60 it is sent as 88.
  progress(3, 80);
  rebuildInventoryForBoot();
  const std::vector<BootCopy> rows = bootCopyRows(m_letter, m_bootPartitionPath);
  // Rows 0 to 3 are read by index, so bootCopyRows must return at least four rows.
  for (std::size_t i = 0; i < kBiosRows; ++i) {
    copyBootRow(system, rows[i]);
    progress(3, rows[i].progress);
  }
  logDebug("copy bootmgr1 finished 1027!");
  if (stopRequested()) {  // E9
    releaseRunner(true);
    copyLogInDismMode();
    emptyScratchInDismMode();
    acknowledgeStop();
    finish(kFinishUseStop);
    return;
  }
  for (std::size_t i = kBiosRows; i < rows.size(); ++i) {
    copyBootRow(system, rows[i]);
    // Rows with a progress of 0 send nothing.
    if (rows[i].progress > 0) progress(3, rows[i].progress);
    if (i == kBootx64Row) logDebug("copy bootx64.efi finished 1060!");
  }
  if (stopRequested()) {  // E10
    pause();
    acknowledgeStop();
    finish(kFinishUseStop);
    copyLog();
    return;
  }
  progress(3, 89);
  progress(3, 95);
  logDebug("copy bootmgr finished! 1082");
  m_report.step(JobStep::BootStores);

  int code = 0;
  // False only when a stop was seen between the two stores.
  if (!buildStores(code)) {  // E11
    pause();
    acknowledgeStop();
    finish(kFinishUseStop);
    copyLog();
    return;
  }
  if (code != 0) {  // E12
    pause();
    acknowledgeStop();
    finish(code);
    copyLog();
    return;
  }
  // E13
  notify("MakeWinToGoProce", {ScriptValue::integer(3), ScriptValue::integer(100)});
  m_report.finished();
  finish(kFinishSuccess);
  acknowledgeStop();
  deleteImage();
  // m_applyRunner is set at this point, because every path that reaches here passed through its
  // creation.
  m_applyRunner->requestStop();
  pause();
  m_applyRunner->close();
}

// File-system redirection is per thread; it is switched back on every way
// out of the boot-store stage.
class RedirectionSwitch {
 public:
  // Redirection is switched off only on an x64 machine. m_previous keeps the value the revert
  // needs.
  explicit RedirectionSwitch(BootStoreSystem& system) : m_system(system) {
    m_x64 = system.nativeProcessorArchitecture() == kProcessorArchitectureAmd64;
    if (m_x64 && system.disableFsRedirection(m_previous)) m_off = true;
  }
  // On x64 the revert runs even when the disable did not succeed.
  ~RedirectionSwitch() {
    if (m_x64 || m_off) m_system.revertFsRedirection(m_previous);
  }
  RedirectionSwitch(const RedirectionSwitch&) = delete;
  RedirectionSwitch& operator=(const RedirectionSwitch&) = delete;

 private:
  BootStoreSystem& m_system;
  void* m_previous = nullptr;
  bool m_x64 = false;
  bool m_off = false;
};

// BIOS store first, then UEFI. A failed flag change gives kFinishChangeSysflagFail. A store that
// was not built gives kFinishChangeBcdFail, and the UEFI result overrides the BIOS one. For
// example, a BIOS store not built and a UEFI pass that succeeds gives kFinishChangeBcdFail.
bool WinToGoRun::buildStores(int& code) {
  BootStoreSystem& bootStore = m_s.bootStore;
  const std::string biosStore = ansi(biosStorePath(m_bootPartitionPath));
  const std::string uefiStore = ansi(uefiStorePath(m_bootPartitionPath));
  {
    RedirectionSwitch redirection(bootStore);
    const int bios = CreateBcdStore(m_s.runners, m_s.clock, biosStore, m_letter, m_bootDevicePath);
    // The privileges are enabled before the first ChangeBCDSystem and stay on for the second.
    bootStore.enableBackupRestorePrivileges();
    logDebug("start ChangeBCDSystem1! 1094");
    int afterBios = 0;
    if (ChangeBCDSystem(bootStore, biosStore)) {
      afterBios = bios == kBcdStoreBuilt ? 0 : kFinishChangeBcdFail;
    } else {
      logLess("change mbr bcd system flag error!");
      afterBios = kFinishChangeSysflagFail;
    }
    const int uefi = CreateBcdStore(m_s.runners, m_s.clock, uefiStore, m_letter, m_bootDevicePath);
    logDebug("change bcd finished! 1109");
    // Returning here leaves the scope, so the destructor reverts the redirection before the exit
    // runs.
    if (stopRequested()) return false;
    if (ChangeBCDSystem(bootStore, uefiStore)) {
      code = uefi == kBcdStoreBuilt ? afterBios : kFinishChangeBcdFail;
    } else {
      logLess("change mbr bcd system flag error!");
      code = kFinishChangeSysflagFail;
    }
  }
  logDebug("change bcd system finish! 1126");
  return true;
}

// The tool is ended whether or not a result was sent. The finish and the acknowledgement follow
// only when none was.
void WinToGoRun::endAfterFailure() {
  if (m_applyRunner) {
    m_applyRunner->requestStop();
    m_applyRunner->endProcessTree();
    m_applyRunner->close();
  }
  if (m_finished) return;
  finish(m_failureCode);
  acknowledgeStop();
}

}  // namespace

// The mounted partition with the most free bytes on any other disk wins. Ties keep the first one
// found, and a partition with zero free bytes is never chosen. When nothing qualifies, the bare
// folder name is returned as a relative path.
std::wstring chooseScratchDirectory(const DiskInventory& disks, std::int32_t diskNumber) {
  const PartitionInfo* best = nullptr;
  std::uint64_t bestFree = 0;
  for (const DiskInfo& disk : disks) {
    if (static_cast<std::int32_t>(disk.deviceNumber.diskNumber) == diskNumber) continue;
    for (const PartitionInfo& partition : disk.partitions) {
      if (partition.mountPath.empty()) continue;
      if (partition.freeBytes > bestFree) {
        best = &partition;
        bestFree = partition.freeBytes;
      }
    }
  }
  return best ? best->mountPath + kScratchFolderName : std::wstring(kScratchFolderName);
}

// Only std::exception is caught. A failure inside endAfterFailure is swallowed, so the thread
// always ends quietly.
void ThreadMakeWinToGo(const WinToGoServices& services, std::vector<std::wstring> arguments) {
  WinToGoRun run(services, std::move(arguments));
  try {
    run.run();
  } catch (const std::exception& error) {
    logLess("ThreadMakeWinToGo failed: %s\n", error.what());
    try {
      run.endAfterFailure();
    } catch (const std::exception&) {
    }
  }
}

void startMakeWinToGo(const WinToGoServices& services, std::vector<std::wstring> arguments) {
  // The thread is detached, so the lambda holds its own copies of the services and the arguments.
  // Anything the services refer to must outlive the job.
  std::thread([services, arguments = std::move(arguments)]() mutable {
    ThreadMakeWinToGo(services, std::move(arguments));
  }).detach();
}

}  // namespace velmora
