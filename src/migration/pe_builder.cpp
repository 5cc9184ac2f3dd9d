/*
 * Builds a bootable PE disk on a detached thread in a fixed order. It checks the chosen disk
 * against a fresh inventory, wipes and formats it through diskpart, and copies the PE image beside
 * the program. It then mounts that image with DISM, adds the tools, configuration and launcher
 * entry, commits it, and copies the media and boot image onto the disk. PeBuildRun carries the
 * state these steps pass along, and reports to the page only through the MakePeProc and MakePeFail
 * scripts. Both tools run in one cmd interpreter, whose output is polled for known text.
 */
#include "migration/pe_builder.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

#include "common/paths.h"
#include "common/text.h"
#include "console/console_text.h"
#include "console/console_waits.h"
#include "console/runner_lease.h"
#include "log/program_log.h"
#include "migration/pe_config.h"

namespace velmora {

namespace {

using namespace std::chrono_literals;

// Each DISM poll sleeps this long, so the idle limit below works out to 4000 × 300 ms = 1200 s.
constexpr auto kDismPoll = 300ms;
// A DISM that prints nothing for twenty minutes (a mount or commit shows
// its progress bar all along) is taken as gone.
constexpr int kDismIdleLimit = 4000;
// Polls still made after the interpreter has ended, for what it printed last.
constexpr int kPollsAfterChildEnded = 5;
constexpr int kCmdPromptIdleLimit = 10;
constexpr int kDiskpartPromptPolls = 10;
// Counts only the polls after format that carry no "percent completed" mark, each after a 1 s
// pause. Polls that drop a mark sleep 100 ms and are not counted, so a format that keeps reporting
// progress never reaches this limit.
constexpr int kFormatPolls = 10;
constexpr int kRescanPolls = 180;

constexpr wchar_t kSuccessMarker[] = L"successfully.";
constexpr wchar_t kErrorMarker[] = L"Error";
constexpr wchar_t kPercentCompleted[] = L"percent completed";
constexpr wchar_t kRescanFinished[] = L"DiskPart has finished scanning your configuration.";

void sendWide(ConsoleRunner& runner, const std::wstring& command) { runner.send(toAnsi(command)); }

// Appends what arrived and trims the reply; true when something arrived.
bool pollTrimmed(ConsoleRunner& runner, std::wstring& reply) {
  const std::wstring burst = runner.takeOutput();
  reply += burst;
  reply = std::wstring(trimConsoleSpace(reply));
  return !burst.empty();
}

bool endsWithPrompt(const std::wstring& reply) { return !reply.empty() && reply.back() == L'>'; }

// Drops the reply up to and including "percent completed" when it stands
// after the first character; true when it did.
bool dropPercentCompleted(std::wstring& reply) {
  const auto found = reply.find(kPercentCompleted);
  // A match at position 0 is left alone; otherwise everything up to and including the mark goes.
  // Example: in "10 percent completed" the mark starts at 3, so 3 + 17 characters are dropped and
  // the reply is left empty.
  if (found == std::wstring::npos || found == 0) return false;
  reply.erase(0, found + std::char_traits<wchar_t>::length(kPercentCompleted));
  return true;
}

// Waits for the interpreter's prompt after "chcp 437", so that the next line
// is not lost. Why: Wine's cmd runs only the first of several lines that
// reach it in one read.
void waitForCodePage(ConsoleRunner& runner, Clock& clock) {
  std::wstring reply;
  if (!waitForCmdPrompt(runner, reply, 100ms, 2, kCmdPromptIdleLimit, clock)) {
    logDebug("no prompt after chcp 437: %s", toAnsi(reply).c_str());
  }
}

enum class DismAnswer { kSucceeded, kFailed, kStopped, kGone };

// Polls a DISM run until it prints "successfully." or "Error", testing in
// that order with the stop check between them. Ends as gone when the
// interpreter's prompt comes back without either (DISM is missing or ended
// without a word), when DISM stays silent far beyond any real run, or when
// the interpreter has ended. After an answer it waits for the prompt that
// follows, so that the next run's reply starts clean.
DismAnswer waitForDism(ConsoleRunner& runner, std::wstring& reply, Clock& clock,
                       const std::function<bool()>& stopRequested) {
  // idle counts consecutive empty polls and resets on any output. afterEnd counts the polls made
  // once the runner reports that its child has ended.
  int idle = 0;
  int afterEnd = 0;
  const auto answered = [&](DismAnswer answer) {
    std::wstring rest = reply;
    // Works on a copy, so the caller's reply keeps only DISM's text. The prompt is waited for only
    // when the reply does not already end with it.
    if (!endsWithCmdPrompt(rest)) waitForCmdPrompt(runner, rest, 100ms, 1, kCmdPromptIdleLimit, clock);
    return answer;
  };
  for (;;) {
    clock.sleepFor(kDismPoll);
    const std::wstring burst = runner.takeOutput();
    reply += burst;
    idle = burst.empty() ? idle + 1 : 0;
    // Success is tested before the stop check, so a run that finished in the same poll in which a
    // stop was asked counts as succeeded. A stopped or gone run returns at once, without waiting
    // for the next prompt.
    if (reply.find(kSuccessMarker) != std::wstring::npos) return answered(DismAnswer::kSucceeded);
    // An empty std::function turns this test off. The commit runs pass {}, so they cannot be
    // stopped halfway.
    if (stopRequested && stopRequested()) return DismAnswer::kStopped;
    if (reply.find(kErrorMarker) != std::wstring::npos) return answered(DismAnswer::kFailed);
    if (endsWithCmdPrompt(reply)) return DismAnswer::kGone;
    if (idle >= kDismIdleLimit) return DismAnswer::kGone;
    // Tested last, so the sixth poll after the child ended returns gone, unless a marker or a
    // prompt arrived first.
    if (runner.childEnded() && ++afterEnd > kPollsAfterChildEnded) return DismAnswer::kGone;
  }
}

std::wstring unmountCommand(const std::wstring& mountFolder, const wchar_t* how) {
  // Example: folder D:\zid_PE and how "commit" give DISM.exe /Unmount-Wim /MountDir:"D:\zid_PE"
  // /commit, followed by a newline.
  return L"DISM.exe /Unmount-Wim /MountDir:\"" + mountFolder + L"\" /" + how + L"\n";
}

// One build job. run fills m_pePath and m_disk from the arguments, checkInputs derives the
// folders, and FormatPeDisk sets m_letter. buildImage then hands over to commitAndCopy or
// discardAndRetry, and finally to finish. m_services is a reference, so the services object must
// outlive the run.
class PeBuildRun {
 public:
  PeBuildRun(const PeBuilderServices& services, std::vector<std::wstring> arguments)
      : m_services(services), m_arguments(std::move(arguments)) {}
  void run();

 private:
  bool checkTarget(DiskInventory& disks, const DiskInfo*& target);
  bool checkInputs();
  void buildImage();
  int commitAndCopy(ConsoleRunner& cmd);
  int discardAndRetry(ConsoleRunner& cmd, int endCode);
  int secondCommit(ConsoleRunner& cmd, int endCode);
  void finish(ConsoleRunner& cmd, int endCode);

  void progress(int percent) { m_services.notifier.callScript("MakePeProc", {ScriptValue::integer(percent)}); }
  void fail(int code) { m_services.notifier.callScript("MakePeFail", {ScriptValue::integer(code)}); }
  void acknowledgeStop() { AcknowledgeStop(m_services.stops, m_services.notifier); }
  bool stopRequested() const { return m_services.stops.jobStopRequested(); }
  // The checkpoints: when a stop was asked for, acknowledge it and fail with 1.
  bool stoppedHere() {
    if (!stopRequested()) return false;
    acknowledgeStop();
    fail(kMakePeStopped);
    return true;
  }
  std::wstring toolArchitecture() {
    // A SysWOW64 folder inside the mounted image marks it as 64-bit, which selects the x64 tools
    // folder beside the program.
    return m_services.files.isDirectory(m_mountFolder + L"\\Windows\\SysWOW64") ? L"\\x64" : L"\\x86";
  }

  const PeBuilderServices& m_services;
  const std::vector<std::wstring> m_arguments;
  std::wstring m_pePath;
  std::int64_t m_disk = 0;
  std::wstring m_programFolder;
  std::wstring m_workCopy;
  std::wstring m_mountFolder;
  wchar_t m_letter = 0;
};

// Example: " -42kb" gives -42, while "abc" and an empty text give 0.
std::int64_t decimalValue(const std::wstring& text) {
  // A plain decimal conversion: leading digits after an optional sign, 0 when none.
  std::size_t at = 0;
  while (at < text.size() && isConsoleSpace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == L'-' || text[at] == L'+')) negative = text[at++] == L'-';
  std::int64_t value = 0;
  // Digits stop being taken once the value reaches 2^40, which keeps value * 10 well inside 64
  // bits.
  for (; at < text.size() && text[at] >= L'0' && text[at] <= L'9' && value < (1LL << 40); ++at) {
    value = value * 10 + (text[at] - L'0');
  }
  return negative ? -value : value;
}

bool PeBuildRun::checkTarget(DiskInventory& disks, const DiskInfo*& target) {
  // Why a fresh inventory: the list the page chose from may be minutes old,
  // and a disk number can belong to another disk by now.
  {
    std::lock_guard<std::mutex> guard(m_services.diskList.lock);
    // The shared list itself is rebuilt under its lock, so other readers see the fresh inventory
    // too. The caller's disks gets a copy, and target later points into that copy, which stays
    // valid after the lock is released.
    m_services.diskList.disks.clear();
    m_services.buildInventory(m_services.diskList.disks);
    disks = m_services.diskList.disks;
  }
  std::size_t partitions = 0;
  for (const auto& disk : disks) partitions += disk.partitions.size();
  // Fewer than two partitions across all disks ends the check before the target is even looked up.
  // Only a disk with this number and no flags set can become the target.
  if (partitions <= 1) {
    logDebug("partition number: %d ", static_cast<int>(partitions));
    return false;
  }
  for (const auto& disk : disks) {
    if (disk.deviceNumber.diskNumber == m_disk && disk.flags == 0) {
      target = &disk;
      break;
    }
  }
  if (!target) {
    logDebug("disk size : %d ", 0);
    return false;
  }
  if (target->size < kPeMinimumDiskBytes) {
    logDebug("disk size : %d ", static_cast<int>(target->size));
    return false;
  }
  if (!target->reportsHotplug()) return false;
  if (!isUsbTarget(*target, m_services.protectedDisks())) {
    logLess("disk %d holds the running system or the program; it is never wiped", static_cast<int>(m_disk));
    return false;
  }
  return true;
}

// What must hold before the disk is touched: a program folder with a drive
// letter (the work copy and the mount folder live on that drive) and a PE
// image that exists.
bool PeBuildRun::checkInputs() {
  m_programFolder = m_services.files.programFolder();
  // Needs a path like "D:\Velmora", with ':' at index 1. From it the work copy becomes
  // "D:\winpe.wim" and the mount folder "D:\zid_PE".
  if (m_programFolder.size() < 2 || m_programFolder[1] != L':') {
    logLess("the program folder has no drive letter: %s", toAnsi(m_programFolder).c_str());
    return false;
  }
  const wchar_t drive = m_programFolder[0];
  m_workCopy = std::wstring(1, drive) + L":\\winpe.wim";
  m_mountFolder = std::wstring(1, drive) + L":\\zid_PE";
  if (!m_services.files.isFile(m_pePath)) {
    logLess("the PE image is not a file: %s", toAnsi(m_pePath).c_str());
    return false;
  }
  return true;
}

void PeBuildRun::run() {
  m_pePath = m_arguments.size() > 0 ? m_arguments[0] : std::wstring();
  m_disk = m_arguments.size() > 1 ? decimalValue(m_arguments[1]) : 0;

  DiskInventory disks;
  const DiskInfo* target = nullptr;
  // This failure reports without acknowledging a stop. Every later failure calls acknowledgeStop
  // before fail.
  if (!checkTarget(disks, target)) return fail(kMakePeBadTarget);

  logDebug("start make pe ,source:%s!,iDisk=%d", toAnsi(m_pePath).c_str(), static_cast<int>(m_disk));
  if (stoppedHere()) return;
  if (!checkInputs()) {
    acknowledgeStop();
    return fail(kMakePeCopyFailed);
  }

  progress(3);
  int formatted;
  {
    std::lock_guard<std::mutex> guard(m_services.diskList.lock);
    // The disk list lock is held for the whole diskpart session, so nothing rebuilds the inventory
    // while the disk is wiped. The size is passed in MiB: 16 GiB, or 17179869184 bytes, becomes
    // 16384.
    formatted =
        FormatPeDisk(m_services.runners, m_services.files, m_services.clock, m_disk, target->size / 1048576, m_letter);
  }
  if (formatted != kFormatPeDone) {
    acknowledgeStop();
    fail(kMakePeFormatFailed);
    logLess("Format usb to pe Failed ,ret=%d", formatted);
    return;
  }
  progress(10);
  if (stoppedHere()) return;

  m_services.files.deleteFile(m_workCopy);
  std::wstring source = m_pePath;
  // Backslashes become forward slashes before the copy, so "C:\pe\winpe.wim" becomes
  // "C:/pe/winpe.wim". Any stale work copy was deleted just before, with its result ignored.
  for (auto& c : source) {
    if (c == L'\\') c = L'/';
  }
  const std::uint32_t copyError = m_services.files.copyFile(source, m_workCopy);
  if (copyError != 0) {
    char line[2048];
    std::snprintf(line, sizeof line, "sour:%s ,dir:%s ,err: %d ", toAnsi(source).c_str(), toAnsi(m_workCopy).c_str(),
                  static_cast<int>(copyError));
    logDebug("copy wim fail:%s %d", line, static_cast<int>(copyError));
    acknowledgeStop();
    return fail(kMakePeCopyFailed);
  }
  if (stoppedHere()) return;
  progress(15);
  buildImage();
}

void PeBuildRun::buildImage() {
  Clock& clock = m_services.clock;
  RunnerLease cmd(m_services.runners.createRunner());
  if (!cmd->open(L"cmd")) logLess("make pe: cmd could not be started");
  cmd->send("chcp 437\n");
  waitForCodePage(*cmd, clock);
  m_services.files.createDirectory(m_mountFolder);

  const auto stopCheck = [this] { return stopRequested(); };
  std::wstring reply;
  // First throws away any image still mounted at the folder. Unless a stop arrives, its answer
  // only reaches the log.
  sendWide(*cmd, unmountCommand(m_mountFolder, L"discard"));
  const DismAnswer discarded = waitForDism(*cmd, reply, clock, stopCheck);
  if (discarded == DismAnswer::kStopped) {
    cmd->requestStop();
    // A stopped DISM run gets a stop request on the interpreter and two seconds to end before the
    // failure is reported.
    clock.sleepFor(2000ms);
    acknowledgeStop();
    return fail(kMakePeStopped);
  }
  logDebug("print test: %s \n", toAnsi(reply).c_str());

  progress(27);
  sendWide(*cmd,
           L"DISM.exe /Mount-Wim /WimFile:\"" + m_workCopy + L"\" /index:1 /MountDir:\"" + m_mountFolder + L"\"\n");
  reply.clear();
  const DismAnswer mounted = waitForDism(*cmd, reply, clock, stopCheck);
  if (mounted == DismAnswer::kStopped) {
    cmd->requestStop();
    clock.sleepFor(2000ms);
    acknowledgeStop();
    return fail(kMakePeStopped);
  }
  if (mounted != DismAnswer::kSucceeded) {
    clock.sleepFor(1000ms);
    logDebug("Make pe info: %s", toAnsi(reply).c_str());
    acknowledgeStop();
    return fail(kMakePeMountFailed);
  }
  // A stop asked during a mount that succeeded in the same poll is only seen here, because
  // waitForDism tests for success first.
  if (stopRequested()) {
    clock.sleepFor(1000ms);
    acknowledgeStop();
    return fail(kMakePeStopped);
  }

  progress(50);
  const std::wstring toolsFolder = m_mountFolder + L"\\Tools";
  // Example: with program folder D:\Velmora and a 64-bit image, D:\Velmora\x64 is copied into
  // D:\zid_PE\Tools.
  m_services.files.copyDirectoryTree(m_programFolder + toolArchitecture(), toolsFolder);

  logDebug("start make pe 7,SetConfig");
  DiskInventory disks;
  {
    std::lock_guard<std::mutex> guard(m_services.diskList.lock);
    disks = m_services.diskList.disks;
  }
  const auto config = m_services.files.openProfile(toolsFolder + L"\\" + kAutoRunFileName);
  const int configured = SetConfig(disks, m_disk, *config, m_services.files);
  // A failed configuration is only logged, and the build still goes on to commit.
  if (configured != kSetConfigDone) logLess("SetConfig failed: %d", configured);
  progress(56);
  progress(58);

  int endCode;
  // If the launcher file is written, the image is committed and copied to the disk. If not, the
  // image is discarded through the imaging library and the job ends with a failure code.
  if (SetAutoRunInPE(m_services.files, m_mountFolder + L"\\Windows\\System32\\Winpeshl.ini")) {
    endCode = commitAndCopy(*cmd);
  } else {
    endCode = discardAndRetry(*cmd, kMakePeLauncherFailed);
  }
  // A failed first commit is tried once more. Even when that second commit succeeds, endCode stays
  // kMakePeCommitRetried, so finish still reports it through fail.
  if (endCode == kMakePeCommitRetried) endCode = secondCommit(*cmd, endCode);
  finish(*cmd, endCode);
}

int PeBuildRun::commitAndCopy(ConsoleRunner& cmd) {
  logDebug("start make pe 8,WIMUnmountImage");
  progress(60);
  const std::wstring media = m_programFolder + toolArchitecture() + L"\\media";
  sendWide(cmd, unmountCommand(m_mountFolder, L"commit"));
  std::wstring reply;
  if (waitForDism(cmd, reply, m_services.clock, {}) != DismAnswer::kSucceeded) {
    logLess("commit of the PE image failed: %s", toAnsi(reply).c_str());
    return kMakePeCommitRetried;
  }
  progress(75);
  logDebug("start make pe 9,CopyPathFile");
  const std::wstring usbRoot = std::wstring(1, m_letter) + L":\\";
  m_services.files.copyDirectoryTree(media, usbRoot);
  progress(85);
  const std::wstring bootImage = usbRoot + L"sources\\boot.wim";
  m_services.files.ensureParentDirectory(bootImage);
  progress(90);
  // Why this fails the job: a disk without its boot image does not start.
  const std::uint32_t copyError = m_services.files.copyFile(m_workCopy, bootImage);
  if (copyError != 0) {
    logLess("copy boot.wim fail: %s -> %s ,err: %d", toAnsi(m_workCopy).c_str(), toAnsi(bootImage).c_str(),
            static_cast<int>(copyError));
    return kMakePeCopyFailed;
  }
  progress(95);
  return 0;
}

int PeBuildRun::discardAndRetry(ConsoleRunner& cmd, int endCode) {
  WimImaging& wim = m_services.wim;
  WimImaging::Handle wimHandle = nullptr;
  WimImaging::Handle imageHandle = nullptr;
  std::uint32_t error = 0;
  // Unmounts without committing, through the imaging library. A failure is printed with its code
  // and the later step is skipped, but every handle obtained is still closed.
  if (!wim.getMountedImageHandle(m_mountFolder, wimHandle, imageHandle, error)) {
    std::printf("Error 0x%x attempting to obtain an image handle.\n", static_cast<unsigned>(error));
  } else if (!wim.unmountImageHandle(imageHandle, error)) {
    std::printf("Error 0x%x attempting to unmount the image\n", static_cast<unsigned>(error));
  }
  std::fflush(stdout);
  if (imageHandle) wim.closeHandle(imageHandle);
  if (wimHandle) wim.closeHandle(wimHandle);
  logLess("ADK command error : %s", toAnsi(m_mountFolder + L"\\Windows\\System32\\Winpeshl.ini").c_str());
  // The commit that follows returns endCode when DISM reports success and kMakePeCommitFailed
  // otherwise.
  return secondCommit(cmd, endCode);
}

int PeBuildRun::secondCommit(ConsoleRunner& cmd, int endCode) {
  sendWide(cmd, unmountCommand(m_mountFolder, L"commit"));
  std::wstring reply;
  return waitForDism(cmd, reply, m_services.clock, {}) == DismAnswer::kSucceeded ? endCode : kMakePeCommitFailed;
}

void PeBuildRun::finish(ConsoleRunner& cmd, int endCode) {
  // Ends the interpreter and waits a second. It then removes the work copy and the mount folder
  // whatever the outcome, and only after that reports.
  cmd.requestStop();
  m_services.clock.sleepFor(1000ms);
  m_services.files.deleteFile(m_workCopy);
  m_services.files.removeDirectoryTree(toAnsi(m_mountFolder));
  cmd.close();
  if (endCode != 0) {
    acknowledgeStop();
    return fail(endCode);
  }
  // A stop is honoured here only when every step succeeded; a failure code takes precedence over
  // it.
  if (stopRequested()) {
    m_services.clock.sleepFor(1000ms);
    acknowledgeStop();
    return fail(kMakePeStopped);
  }
  progress(100);
  logDebug("End make pe!");
}

}  // namespace

int FormatPeDisk(ConsoleRunnerFactory& runners, MigrationFiles& files, Clock& clock, std::int64_t diskNumber,
                 std::uint64_t sizeMiB, wchar_t& letter) {
  RunnerLease cmd(runners.createRunner());
  // Every exit goes through result, which stops the interpreter, waits a second and closes it
  // before returning the code.
  const auto result = [&](int code) {
    cmd->requestStop();
    clock.sleepFor(1000ms);
    cmd->close();
    return code;
  };
  if (!cmd->open(L"cmd")) logLess("FormatPeDisk: cmd could not be started");
  cmd->send("chcp 437\n");
  waitForCodePage(*cmd, clock);

  cmd->send("diskpart\n");
  clock.sleepFor(500ms);
  std::wstring reply;
  for (int polls = 1;; ++polls) {
    pollTrimmed(*cmd, reply);
    if (endsWithPrompt(reply)) break;
    if (polls >= kDiskpartPromptPolls) return result(kFormatPeNoPrompt);
    clock.sleepFor(1000ms);
  }
  // A reply ending in '>' may be cmd's own prompt, such as "C:\>", when diskpart did not start.
  // Only a DISKPART> prompt, in any letter case, lets the wipe go on.
  if (toUpperText(reply).find(L"DISKPART>") == std::wstring::npos) return result(kFormatPeWrongPrompt);

  // From here on the disk is wiped. The commands that follow are paced with 100 ms pauses, and
  // their replies are not checked.
  cmd->send("select disk " + std::to_string(diskNumber) + "\n");
  clock.sleepFor(100ms);
  cmd->send("clean\n");
  clock.sleepFor(100ms);
  cmd->send("RESCAN\n");
  clock.sleepFor(100ms);

  // The letter is chosen after the clean, so a missing free letter ends the job with the disk
  // already emptied.
  letter = files.findFreeDriveLetter();
  if (letter == 0) return result(kFormatPeNoLetter);

  cmd->send("convert MBR\n");
  clock.sleepFor(100ms);
  // A disk of at most kPePartitionLimitMiB gets one partition over all of it; a larger one gets a
  // partition of exactly that size.
  cmd->send(sizeMiB <= kPePartitionLimitMiB
                ? "create partition primary\n"
                : "create partition primary size=" + std::to_string(kPePartitionLimitMiB) + "\n");
  clock.sleepFor(100ms);
  cmd->send("format fs=fat32 quick\n");

  reply.clear();
  for (int counted = 0;;) {
    pollTrimmed(*cmd, reply);
    if (endsWithPrompt(reply)) break;
    if (dropPercentCompleted(reply)) {
      clock.sleepFor(100ms);
      continue;
    }
    clock.sleepFor(1000ms);
    if (++counted >= kFormatPolls) return result(kFormatPeFormatSilent);
  }

  // The narrowing to char is exact, because findFreeDriveLetter returns only C to Z.
  cmd->send(std::string("assign letter=") + static_cast<char>(letter) + "\n");
  clock.sleepFor(100ms);
  cmd->send("active\n");
  cmd->send("RESCAN\n");

  reply.clear();
  for (int counted = 0;;) {
    pollTrimmed(*cmd, reply);
    // Only DiskPart's rescan-finished sentence ends this step with success.
    if (reply.find(kRescanFinished) != std::wstring::npos) return result(kFormatPeDone);
    if (dropPercentCompleted(reply)) {
      clock.sleepFor(100ms);
      continue;
    }
    clock.sleepFor(1000ms);
    if (++counted >= kRescanPolls) return result(kFormatPeRescanUnfinished);
  }
}

bool SetAutoRunInPE(MigrationFiles& files, const std::wstring& launcherPath) {
  // A missing folder is only logged; the write below then reports the failure.
  if (!files.ensureParentDirectory(launcherPath)) {
    logLess("SetAuto RunInPE path error : %s", toAnsi(folderOfPath(launcherPath)).c_str());
  }
  const std::string header = "[LaunchApp]\r\n";
  // Example: a program file named velmora.exe gives "AppPath = %SystemDrive%\Tools\velmora.exe",
  // written with no line break after it.
  const std::string appPath = "AppPath = %SystemDrive%\\Tools\\" + files.programFileNameAnsi();
  const auto written = files.writeNewFile(launcherPath, {header, appPath});
  const std::string path = toAnsi(launcherPath);
  if (!written.opened) {
    logLess("SetAuto RunInPE open fail ,error : 0x%x", static_cast<unsigned>(written.error));
    logLess("SetAuto RunInPE open fail file:%s", path.c_str());
    return false;
  }
  // chunksWritten shows which write failed: 0 means the header, and 1 means the AppPath line.
  if (written.chunksWritten < 1) {
    logLess("SetAuto RunInPE write %s fail 1,error : 0x%x", path.c_str(), static_cast<unsigned>(written.error));
    return false;
  }
  if (written.chunksWritten < 2) {
    logLess("SetAuto RunInPE write %s fail 2,error : 0x%x", path.c_str(), static_cast<unsigned>(written.error));
    return false;
  }
  return true;
}

void ThreadMakePE(const PeBuilderServices& services, std::vector<std::wstring> arguments) {
  // Only std::exception is caught. After such an exception, no further progress or fail call is
  // made.
  try {
    PeBuildRun(services, std::move(arguments)).run();
  } catch (const std::exception& error) {
    // A page function that failed, or a failure the job cannot go on from.
    logLess("make pe ended: %s", error.what());
  }
}

void startMakePE(PeBuilderServices services, std::vector<std::wstring> arguments) {
  // The services and arguments move into the thread's lambda, so the reference PeBuildRun keeps
  // stays valid for the whole run. The thread is detached, and nothing waits for it.
  std::thread([services = std::move(services), arguments = std::move(arguments)]() mutable {
    ThreadMakePE(services, std::move(arguments));
  }).detach();
}

}  // namespace velmora
