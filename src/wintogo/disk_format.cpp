/*
 * Prepares a disk for a Windows To Go system by driving diskpart inside a cmd runner, and gives a
 * partition a drive letter the same way. DiskpartFormat::run works in order: start diskpart and
 * check its prompt, queue the partitioning commands and wait for the prompt, quick-format as NTFS,
 * take a free letter from the services and assign it, then rescan until diskpart reports the scan
 * finished. Each wait ends on the prompt, a stop request, silence or the child's end. A stop kills
 * the process tree; the other failures close the runner and return distinct result codes.
 */
#include "wintogo/disk_format.h"

#include <array>

#include "common/text.h"
#include "console/console_text.h"
#include "log/program_log.h"
#include "wintogo/tool_dialogue.h"

namespace velmora {

namespace {

using namespace std::chrono_literals;

constexpr auto kCommandPause = 100ms;
constexpr auto kPromptPoll = 1000ms;
constexpr auto kProgressPause = 100ms;
constexpr auto kEndPause = 1000ms;
constexpr int kStartIdleLimit = 20;
constexpr int kPartitioningIdleLimit = 10;
// The NTFS format wait ends after sixty empty polls of one second each.
constexpr int kNtfsIdleLimit = 60;
constexpr int kAssignIdleLimit = 10;
// The number of rescan passes that cut no percent line, each at least a second long, before the
// rescan is given up.
constexpr int kRescanQuietLimit = 180;
constexpr wchar_t kPercentCompleted[] = L"percent completed";
// Matched exactly and case-sensitively anywhere in the reply.
constexpr wchar_t kRescanFinished[] = L"DiskPart has finished scanning your configuration.";

// AssignPartitionLetter's collection of the assignment's answer.
constexpr auto kAssignPoll = 300ms;
// Up to eleven polls of 300 ms, about 3.3 s, waiting for the assignment's "successfully".
constexpr int kAssignPolls = 11;
constexpr auto kLetterRescanPoll = 100ms;
// The final rescan is given ten minutes of silence before it is given up.
constexpr int kLetterRescanQuietLimit = 6000;

std::string ansiOf(const std::wstring& text) { return toAnsi(text); }

// Cuts everything up to and including "percent completed" from the front
// of `reply` when it stands there after the first character. True when cut.
bool cutPercentLine(std::wstring& reply) {
  // "42 percent completed" is cut to empty and true is returned. A reply that begins with the
  // marker at position 0 is left alone. Each call cuts only up to the first occurrence.
  const std::size_t at = reply.find(kPercentCompleted);
  if (at == std::wstring::npos || at == 0) return false;
  reply.erase(0, at + std::char_traits<wchar_t>::length(kPercentCompleted));
  return true;
}

// The whole accumulated reply is trimmed after each append, so the '>' checks in the waits see it
// in its trimmed form.
void appendTrimmed(std::wstring& reply, const std::wstring& text) {
  reply += text;
  reply = std::wstring(trimConsoleSpace(reply));
}

class DiskpartFormat {
 public:
  // letter refers to the caller's variable. run writes the chosen letter, or 0, there before the
  // assignment, so the caller sees it even when a later step fails.
  DiskpartFormat(const DiskToolServices& services, std::uint32_t diskNumber, std::uint64_t diskSizeMiB, wchar_t& letter)
      : m_services(services),
        m_clock(services.clock),
        m_runner(services.runners.createRunner()),
        m_diskNumber(diskNumber),
        m_diskSizeMiB(diskSizeMiB),
        m_letter(letter) {}

  int run();

 private:
  // An empty stop callback means no stop is ever requested.
  bool stopRequested() const { return m_services.stopRequested && m_services.stopRequested(); }
  // Ends with code c: the runner's stop flag, a pause, closing.
  int end(int code) {
    m_runner->requestStop();
    m_clock.sleepFor(kEndPause);
    m_runner->close();
    return code;
  }
  // Unlike end, this ends the whole process tree and skips the pause, so a stop does not wait for
  // diskpart.
  int stopped() {
    logDebug("format usb: stopped, diskpart ended\n");
    m_runner->requestStop();
    m_runner->endProcessTree();
    m_runner->close();
    return kFormatStopped;
  }
  void send(const std::string& command) { m_runner->send(command); }
  // Polls while the NTFS format runs: true at its prompt, false when the
  // quiet limit was reached; `stopped` when the stop came first.
  PromptWait waitForNtfsFormat();
  int rescan();

  const DiskToolServices& m_services;
  Clock& m_clock;
  RunnerLease m_runner;
  const std::uint32_t m_diskNumber;
  const std::uint64_t m_diskSizeMiB;
  wchar_t& m_letter;
  std::wstring m_reply;
};

int DiskpartFormat::run() {
  const auto stop = [this] { return stopRequested(); };
  // A cmd that cannot start is only logged; the run goes on and the first wait decides the result.
  if (!m_runner->open(L"cmd")) logLess("format usb: cmd could not be started\n");
  send("chcp 437\n");
  settleCommandInterpreter(*m_runner, m_clock);
  if (stopRequested()) return stopped();

  send("diskpart\n");
  m_reply.clear();
  switch (waitForToolPrompt(*m_runner, m_reply, kPromptPoll, kStartIdleLimit, m_clock, stop)) {
    case PromptWait::kPrompt:
      break;
    case PromptWait::kStopped:
      return stopped();
    // Silence and an ended child both count as no prompt, and the runner is closed at once without
    // the stop flag.
    case PromptWait::kIdle:
    case PromptWait::kEnded:
      logLess("In ThreadMakeWinToGo format usb outtime: %s", ansiOf(m_reply).c_str());
      m_runner->close();
      return kFormatNoPrompt;
  }
  // The prompt must be diskpart's, because cmd's prompt also ends with '>'.
  if (toUpperText(m_reply).find(L"DISKPART>") == std::wstring::npos) {
    logLess("get diskpart error: %s", ansiOf(m_reply).c_str());
    return end(kFormatNotDiskpart);
  }

  // Each command is logged and sent. The prompt is awaited only once, after the whole batch has
  // been queued.
  const std::vector<std::string> commands = partitioningCommands(m_diskNumber, m_diskSizeMiB);
  for (std::size_t i = 0; i < commands.size(); ++i) {
    logDebug("format usb: %s \n", commands[i].c_str());
    send(commands[i]);
    // No pause after the FAT32 format and "active": diskpart reads the
    // queued lines in turn.
    if (i != 5 && i != 6) m_clock.sleepFor(kCommandPause);
  }
  m_reply.clear();
  switch (waitForToolPrompt(*m_runner, m_reply, kPromptPoll, kPartitioningIdleLimit, m_clock, stop)) {
    case PromptWait::kPrompt:
      break;
    case PromptWait::kStopped:
      return stopped();
    case PromptWait::kIdle:
    case PromptWait::kEnded:
      logLess("format usb: %s line: 180\n", ansiOf(m_reply).c_str());
      return end(kFormatPartitioningTimeout);
  }

  send("format fs=ntfs quick\n");
  m_clock.sleepFor(kCommandPause);
  m_reply.clear();
  switch (waitForNtfsFormat()) {
    case PromptWait::kPrompt:
      break;
    case PromptWait::kStopped:
      return stopped();
    case PromptWait::kIdle:
    case PromptWait::kEnded:
      logLess("format usb: %s\n", ansiOf(m_reply).c_str());
      return end(kFormatNtfsTimeout);
  }

  // Without a freeDriveLetter callback the letter is 0, and the run ends with kFormatNoFreeLetter.
  m_letter = m_services.freeDriveLetter ? m_services.freeDriveLetter() : 0;
  if (m_letter == 0) {
    logLess("format usb: return 9\n");
    return end(kFormatNoFreeLetter);
  }
  send(formatText("assign letter=%c\n", static_cast<char>(m_letter)));
  m_clock.sleepFor(kCommandPause);
  m_reply.clear();
  switch (waitForToolPrompt(*m_runner, m_reply, kPromptPoll, kAssignIdleLimit, m_clock, stop)) {
    case PromptWait::kPrompt:
      break;
    case PromptWait::kStopped:
      return stopped();
    case PromptWait::kIdle:
    case PromptWait::kEnded:
      logLess("format usb: %s\n", ansiOf(m_reply).c_str());
      return end(kFormatAssignTimeout);
  }
  return rescan();
}

// Sleeps before each poll. An empty poll counts toward kNtfsIdleLimit, and toward three once the
// child has ended; any text resets both counts. The '>' check runs before percent lines are cut,
// and the cut keeps only what follows the latest progress.
PromptWait DiskpartFormat::waitForNtfsFormat() {
  int idle = 0;
  int afterEnd = 0;
  for (;;) {
    m_clock.sleepFor(kPromptPoll);
    if (stopRequested()) return PromptWait::kStopped;
    const std::wstring text = m_runner->takeOutput();
    if (text.empty()) {
      if (m_runner->childEnded() && ++afterEnd >= 3) return PromptWait::kEnded;
      if (++idle >= kNtfsIdleLimit) return PromptWait::kIdle;
      continue;
    }
    idle = 0;
    afterEnd = 0;
    appendTrimmed(m_reply, text);
    if (!m_reply.empty() && m_reply.back() == L'>') return PromptWait::kPrompt;
    if (cutPercentLine(m_reply)) m_clock.sleepFor(kProgressPause);
  }
}

// quiet counts every pass that cuts no percent line, whether text came or not. A pass that cuts
// one only pauses for kProgressPause and is not counted.
int DiskpartFormat::rescan() {
  send("RESCAN\n");
  m_reply.clear();
  int quiet = 0;
  int afterEnd = 0;
  for (;;) {
    if (stopRequested()) return stopped();
    const std::wstring text = m_runner->takeOutput();
    appendTrimmed(m_reply, text);
    // Checked on the whole reply before any cut, so the finish message counts even when it arrives
    // in the same piece as progress.
    if (m_reply.find(kRescanFinished) != std::wstring::npos) return end(kFormatDone);
    if (cutPercentLine(m_reply)) {
      m_clock.sleepFor(kProgressPause);
      continue;
    }
    if (text.empty() && m_runner->childEnded() && ++afterEnd >= 3) {
      logLess("format usb: diskpart ended before its rescan finished\n");
      return end(kFormatRescanTimeout);
    }
    m_clock.sleepFor(kPromptPoll);
    if (++quiet >= kRescanQuietLimit) return end(kFormatRescanTimeout);
  }
}

}  // namespace

// A and B are never returned, because the search starts at C. Roots match by their first character
// in either case: "C:\" and "d:\" give E. Returns 0 when C to Z are all used.
wchar_t firstFreeDriveLetter(const std::vector<std::wstring>& roots) {
  std::array<bool, 26> used{};
  for (const std::wstring& root : roots) {
    if (root.empty()) continue;
    const wchar_t first = root[0];
    if (first >= L'A' && first <= L'Z') used[first - L'A'] = true;
    if (first >= L'a' && first <= L'z') used[first - L'a'] = true;
  }
  for (int slot = 2; slot < 26; ++slot) {
    if (!used[slot]) return static_cast<wchar_t>(L'A' + slot);
  }
  return 0;
}

// Eight lines; indices 5 and 6 are the FAT32 format and "active", which run sends without a pause.
// Below kLargeDiskMiB the last partition takes the rest of the disk, otherwise
// kLargeDiskSystemPartitionMB.
std::vector<std::string> partitioningCommands(std::uint32_t diskNumber, std::uint64_t diskSizeMiB) {
  return {
      formatText("select disk %d\n", static_cast<int>(diskNumber)),
      "clean\n",
      "RESCAN\n",
      "convert MBR\n",
      "create partition primary size=200\n",
      "format fs=fat32 quick\n",
      "active\n",
      diskSizeMiB < kLargeDiskMiB ? std::string("create partition primary\n")
                                  : formatText("create partition primary size=%lld\n", kLargeDiskSystemPartitionMB),
  };
}

int FormatWinToGoDisk(const DiskToolServices& services, std::uint32_t diskNumber, std::uint64_t diskSizeMiB,
                      wchar_t& letter) {
  DiskpartFormat format(services, diskNumber, diskSizeMiB, letter);
  return format.run();
}

// letter is cleared first and set once ASSIGN has been sent, so it can hold the letter even when
// the final rescan returns false.
bool AssignPartitionLetter(const DiskToolServices& services, std::uint32_t diskNumber, std::uint32_t partitionNumber,
                           std::wstring& letter) {
  Clock& clock = services.clock;
  RunnerLease runner(services.runners.createRunner());
  const auto end = [&](bool result) {
    runner->requestStop();
    clock.sleepFor(kEndPause);
    runner->close();
    return result;
  };
  letter.clear();
  if (!runner->open(L"cmd")) logLess("ERROR: cmd could not be started for the letter assignment\n");
  runner->send("chcp 437\n");
  settleCommandInterpreter(*runner, clock);

  runner->send("diskpart\n");
  std::wstring reply;
  const PromptWait started = waitForToolPrompt(*runner, reply, kPromptPoll, kStartIdleLimit, clock);
  if (started != PromptWait::kPrompt) {
    logLess("ERROR: In format usb outtime: %s 1 \n", ansiOf(reply).c_str());
    runner->close();
    return false;
  }
  // Looser than the format's check: any DISKPART matches, with or without '>'.
  reply = toUpperText(reply);
  if (reply.find(L"DISKPART") == std::wstring::npos) {
    logLess("ERROR: get diskpart error: %s 2 \n", ansiOf(reply).c_str());
    return end(false);
  }

  // These commands get fixed pauses, and their answers are drained without being examined.
  runner->send(formatText("select disk %d \n", static_cast<int>(diskNumber)));
  clock.sleepFor(100ms);
  runner->takeOutput();
  runner->send("list partition\n");
  clock.sleepFor(200ms);
  runner->takeOutput();
  runner->send(formatText("select partition %d\n", static_cast<int>(partitionNumber)));
  clock.sleepFor(100ms);
  runner->takeOutput();
  runner->send("RESCAN\n");
  clock.sleepFor(100ms);
  runner->takeOutput();

  const wchar_t chosen = services.freeDriveLetter ? services.freeDriveLetter() : 0;
  if (chosen == 0) {
    // Why: "ASSIGN letter=" without a letter would let diskpart pick one the
    // caller never learns; the caller needs false instead.
    logLess("ERROR: no free drive letter for the partition\n");
    return end(false);
  }
  runner->send(formatText("ASSIGN letter=%c\n", static_cast<char>(chosen)));
  // The letter is recorded whether or not "successfully" appeared within the polls.
  for (int i = 0; i < kAssignPolls; ++i) {
    clock.sleepFor(kAssignPoll);
    reply += runner->takeOutput();
    if (reply.find(L"successfully") != std::wstring::npos) break;
  }
  letter.assign(1, chosen);

  runner->send("RESCAN\n");
  int quiet = 0;
  int afterEnd = 0;
  for (;;) {
    clock.sleepFor(kLetterRescanPoll);
    const std::wstring text = runner->takeOutput();
    reply += text;
    // reply still holds the startup text, upper-cased, which cannot match the case-sensitive
    // "Error:". Only text from the ASSIGN on can end the run here.
    if (reply.find(L"Error:") != std::wstring::npos) {
      logLess(" hide partition error...\n");
      return end(false);
    }
    if (reply.find(kRescanFinished) != std::wstring::npos) return end(true);
    // Any text resets both counters, so only unbroken silence reaches kLetterRescanQuietLimit or
    // the three polls after the child's end.
    if (!text.empty()) {
      quiet = 0;
      afterEnd = 0;
      continue;
    }
    if ((runner->childEnded() && ++afterEnd >= 3) || ++quiet >= kLetterRescanQuietLimit) {
      logLess("ERROR: diskpart did not finish its rescan after the letter assignment\n");
      return end(false);
    }
  }
}

}  // namespace velmora
