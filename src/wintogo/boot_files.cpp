/*
 * Copies the boot manager files from the applied system onto the boot partition, builds a boot
 * configuration store by driving bcdedit through a cmd runner, and marks a store as a system store
 * by editing it as a registry hive. BcdEditSession keeps one runner and the text of the last
 * reply. run creates the store, creates the resume entry, reads its identifier from the reply and
 * sets its fields, then does the same for the loader. Last, it configures the boot manager with
 * both identifiers, and each failure ends with a BcdStoreResult code.
 */
#include "wintogo/boot_files.h"

#include "common/text.h"
#include "wintogo/tool_dialogue.h"

namespace velmora {

namespace {

using namespace std::chrono_literals;

// The pause after a create before its reply is collected. collect then polls once a second, up to
// kCollectTries times, so it waits ten seconds at most.
constexpr auto kCommandPause = 500ms;
constexpr auto kCollectPoll = 1000ms;
constexpr int kCollectTries = 10;
// Each command of a batch waits for the interpreter's prompt before the
// next is sent, polling this often, for the same ten seconds at most.
constexpr auto kBatchPoll = 100ms;
constexpr int kBatchTries = 100;
constexpr auto kEndPause = 1000ms;

// A reply counts as complete only when its very last character is '>'. A prompt followed by any
// further character, even a space, is not seen.
bool endsWithPrompt(const std::wstring& reply) { return !reply.empty() && reply.back() == L'>'; }

class BcdEditSession {
 public:
  // The letter is narrowed to char for the command text, and the store's variant is decided once,
  // from its path.
  BcdEditSession(ConsoleRunnerFactory& runners, Clock& clock, const std::string& storePath, wchar_t letter,
                 const std::string& bootDevicePath)
      : m_clock(clock),
        m_runner(runners.createRunner()),
        m_store(storePath),
        m_letter(static_cast<char>(letter)),
        m_device(bootDevicePath),
        m_uefi(isUefiStore(storePath)) {}

  int run();

 private:
  // "bcdedit /store \"<store>\" " followed by `rest`.
  std::string onStore(const std::string& rest) const { return "bcdedit /store \"" + m_store + "\" " + rest; }
  std::string set(const std::string& entry, const std::string& rest) const {
    return onStore("/set " + entry + " " + rest + "\n");
  }
  // For letter E this gives partition="E:", which is used for device, osdevice and filedevice.
  std::string partition() const { return formatText("partition=\"%c:\"", m_letter); }

  bool collect(int tries);
  bool sendBatch(const std::vector<std::string>& commands);
  // The first "{...}" of the reply; empty when there is none.
  std::string identifier() const;
  // Sets the runner's stop flag, gives it kEndPause, then closes it. Returning the code lets each
  // failure be written as return end(...).
  int end(int code) {
    m_runner->requestStop();
    m_clock.sleepFor(kEndPause);
    m_runner->close();
    return code;
  }

  std::vector<std::string> resumeCommands(const std::string& id) const;
  std::vector<std::string> loaderCommands(const std::string& id, const std::string& resume) const;
  std::vector<std::string> managerCommands(const std::string& loader, const std::string& resume) const;

  Clock& m_clock;
  RunnerLease m_runner;
  const std::string m_store;
  const char m_letter;
  const std::string m_device;
  const bool m_uefi;
  std::wstring m_reply;
};

// Clears the reply first, so identifier() sees only this command's answer. On failure the partial
// reply stays in m_reply.
bool BcdEditSession::collect(int tries) {
  m_reply.clear();
  for (int i = 0; i < tries; ++i) {
    m_reply += m_runner->takeOutput();
    if (endsWithPrompt(m_reply)) return true;
    m_clock.sleepFor(kCollectPoll);
  }
  return false;
}

// Why one at a time: Wine's cmd runs only the first of several lines that
// reach it in one read. The commands and their order are those of the
// batch; false when one of them never came back to the prompt.
bool BcdEditSession::sendBatch(const std::vector<std::string>& commands) {
  // The reply is cleared for each command and only its prompt is checked; the text bcdedit
  // answered is not examined.
  for (const std::string& command : commands) {
    m_reply.clear();
    m_runner->send(command);
    bool prompt = false;
    for (int i = 0; i < kBatchTries && !prompt; ++i) {
      m_reply += m_runner->takeOutput();
      prompt = endsWithPrompt(m_reply);
      if (!prompt) m_clock.sleepFor(kBatchPoll);
    }
    if (!prompt) return false;
  }
  return true;
}

// Takes the first '{' and the first '}' of the reply: "The entry {x} was created." gives "{x}". A
// '}' that comes before the '{' gives an empty result.
std::string BcdEditSession::identifier() const {
  const std::size_t open = m_reply.find(L'{');
  if (open == std::wstring::npos) return {};
  const std::size_t close = m_reply.find(L'}');
  if (close == std::wstring::npos || close < open) return {};
  return toAnsi(m_reply.substr(open, close - open + 1));
}

// The UEFI variant gets 12 commands and the BIOS variant 10. They differ in the resume file's
// extension and in the two settings added for UEFI.
std::vector<std::string> BcdEditSession::resumeCommands(const std::string& id) const {
  std::vector<std::string> commands{set(id, "device " + partition())};
  if (m_uefi) {
    commands.push_back(set(id, "path \"\\Windows\\system32\\winresume.efi\""));
    commands.push_back(set(id, "isolatedcontext Yes"));
    commands.push_back(set(id, "pae Yes"));
  } else {
    commands.push_back(set(id, "path \"\\Windows\\system32\\winresume.exe\""));
  }
  for (const char* rest : {"inherit \"{1afa9c49-16ab-4a5c-901b-212802da9460}\"", "locale en-US",
                           "recoveryenabled \"Yes\"", "allowedinmemorysettings \"0x15000075\""}) {
    commands.push_back(set(id, rest));
  }
  commands.push_back(set(id, "filedevice " + partition()));
  commands.push_back(set(id, "filepath \"\\hiberfil.sys\""));
  commands.push_back(set(id, "bootmenupolicy \"Standard\""));
  commands.push_back(set(id, "debugoptionenabled \"No\""));
  return commands;
}

// The resume identifier becomes the loader's resumeobject, so run must create the resume entry
// first. This gives 12 commands for UEFI and 11 for BIOS.
std::vector<std::string> BcdEditSession::loaderCommands(const std::string& id, const std::string& resume) const {
  std::vector<std::string> commands{set(id, "device " + partition()), set(id, "locale en-US")};
  if (m_uefi) {
    commands.push_back(set(id, "path \"\\Windows\\system32\\winload.efi\""));
    commands.push_back(set(id, "isolatedcontext Yes"));
    commands.push_back(set(id, "inherit \"{6efb52bf-1766-41db-a6b3-0ee5eff72bd7}\""));
  } else {
    commands.push_back(set(id, "path \"\\Windows\\system32\\winload.exe\""));
    commands.push_back(set(id, "integrityservices \"Enable\""));
  }
  commands.push_back(set(id, "recoveryenabled \"Yes\""));
  commands.push_back(set(id, "allowedinmemorysettings \"0x15000075\""));
  commands.push_back(set(id, "osdevice " + partition()));
  commands.push_back(set(id, "systemroot \"\\Windows\""));
  commands.push_back(set(id, "resumeobject \"" + resume + "\""));
  commands.push_back(set(id, "nx \"OptIn\""));
  commands.push_back(set(id, "bootmenupolicy \"Standard\""));
  return commands;
}

// Needs both identifiers: the loader becomes the default and the only entry of displayorder. The
// boot device path is quoted for {bootmgr} but not for {memdiag}.
std::vector<std::string> BcdEditSession::managerCommands(const std::string& loader, const std::string& resume) const {
  std::vector<std::string> commands{
      onStore("/delete {9dea862c-5cdd-4e70-acc1-f32b344d4795} /f\n"),
      onStore("/create {bootmgr} /d \"Windows Boot Manager\"\n"),
      set("{bootmgr}", "device partition=\"" + m_device + "\""),
      m_uefi ? set("{bootmgr}", "path \\EFI\\Microsoft\\Boot\\bootmgfw.efi")
             : set("{bootmgr}", "integrityservices \"Enable\""),
      set("{bootmgr}", "locale en-US"),
      set("{bootmgr}", "inherit \"{7ea2e1ac-2e61-4728-aaa3-896d9d0a9f0e}\""),
      set("{bootmgr}", "default \"" + loader + "\""),
      set("{bootmgr}", "resumeobject \"" + resume + "\""),
      set("{bootmgr}", "displayorder  \"" + loader + "\""),
      set("{bootmgr}", "toolsdisplayorder  \"{b2721d73-1db4-4c62-bf78-c548a880142d}\""),
      set("{bootmgr}", "timeout  30"),
      onStore("/create {resumeloadersettings}\n"),
      set("{resumeloadersettings}", "inherit {7ea2e1ac-2e61-4728-aaa3-896d9d0a9f0e}"),
      set("{memdiag}", "device partition=" + m_device),
      set("{memdiag}", "badmemoryaccess Yes"),
      onStore("/create {badmemory}\n"),
      set("{globalsettings}", "inherit {badmemory} /addlast"),
      onStore("/delete {7619dcc8-fafe-11d9-b411-000476eba25f}\n"),
  };
  return commands;
}

int BcdEditSession::run() {
  // Code page 437 is set before any reply is parsed.
  m_runner->open(L"cmd");
  m_runner->send("chcp 437\n");
  settleCommandInterpreter(*m_runner, m_clock);

  // collect's result is not checked here, so the build goes on whatever createstore answered.
  m_runner->send("bcdedit /createstore " + m_store + "\n");
  m_clock.sleepFor(kCommandPause);
  collect(kCollectTries);

  m_runner->send(onStore("/create  /d \"Windows Resume Application\" /application RESUME\n"));
  m_clock.sleepFor(kCommandPause);
  if (!collect(kCollectTries)) return end(kBcdStoreNoPrompt);
  const std::string resume = identifier();
  if (resume.empty()) {
    m_runner->close();
    return kBcdStoreNoIdentifier;
  }
  // The pause and the discarded output clear what the last set command left, before the loader is
  // created.
  if (!sendBatch(resumeCommands(resume))) return end(kBcdStoreNoPrompt);
  m_clock.sleepFor(kCommandPause);
  m_runner->takeOutput();

  m_runner->send(onStore("/create /application osloader /d \"Windows Boot Load\"\n"));
  if (!collect(kCollectTries)) return end(kBcdStoreNoPrompt);
  const std::string loader = identifier();
  if (loader.empty()) return end(kBcdStoreNoIdentifier);
  if (!sendBatch(loaderCommands(loader, resume))) return end(kBcdStoreNoPrompt);
  // The boot manager refers to both identifiers, so it is configured last.
  if (!sendBatch(managerCommands(loader, resume))) return end(kBcdStoreNoPrompt);
  return end(kBcdStoreBuilt);
}

}  // namespace

// Rows 1–3 and 5–7 copy trees out of <letter>:\Windows\Boot. Rows 4, 8 and 9 copy files whose
// sources lie inside the destinations of rows 1 and 5, so the rows must run in this order. The
// last two rows report no progress value.
std::vector<BootCopy> bootCopyRows(wchar_t letter, const std::wstring& bootPartitionPath) {
  const std::wstring system = std::wstring(1, letter) + L":\\Windows\\Boot";
  const std::wstring& boot = bootPartitionPath;
  using How = BootCopy::How;
  return {
      {system + L"\\PCAT", boot + L"\\Boot", How::kTree, 81},
      {system + L"\\Resources", boot + L"\\Boot\\Resources", How::kTree, 82},
      {system + L"\\Fonts", boot + L"\\Boot\\Fonts", How::kTree, 83},
      {boot + L"\\Boot\\bootmgr", boot + L"\\bootmgr", How::kFile, 84},
      {system + L"\\EFI", boot + L"\\EFI\\Microsoft\\Boot", How::kTree, 86},
      {system + L"\\Resources", boot + L"\\EFI\\Microsoft\\Boot\\Resources", How::kTree, 87},
      {system + L"\\Fonts", boot + L"\\EFI\\Microsoft\\Boot\\Fonts", How::kTree, 88},
      {boot + L"\\EFI\\Microsoft\\Boot\\bootmgfw.efi", boot + L"\\EFI\\Boot\\bootx64.efi", How::kFileIntoNewFolder, 0},
      {boot + L"\\EFI\\Microsoft\\Boot\\bootmgr.efi", boot + L"\\EFI\\Boot\\bootx86.efi", How::kFileIntoNewFolder, 0},
  };
}

// A kFileIntoNewFolder row is skipped without a copy when its parent folder cannot be made; no
// result is returned in either case.
void copyBootRow(WinToGoSystem& system, const BootCopy& row) {
  switch (row.how) {
    case BootCopy::How::kTree:
      system.copyDirectoryTree(row.source, row.destination);
      break;
    case BootCopy::How::kFile:
      system.copyFileWithRetry(row.source, row.destination);
      break;
    case BootCopy::How::kFileIntoNewFolder:
      if (system.ensureParentDirectory(row.destination)) system.copyFileWithRetry(row.source, row.destination);
      break;
  }
}

std::wstring biosStorePath(const std::wstring& bootPartitionPath) { return bootPartitionPath + L"\\Boot\\BCD"; }

std::wstring uefiStorePath(const std::wstring& bootPartitionPath) {
  return bootPartitionPath + L"\\EFI\\Microsoft\\Boot\\BCD";
}

// "X:\EFI\Microsoft\Boot\BCD" holds "\EFI\" at position 2, so it is a UEFI store; a path that
// starts with "\EFI\" is not.
bool isUefiStore(const std::string& storePath) {
  const std::wstring upper = toUpperText(fromAnsi(storePath));
  const std::size_t at = upper.find(L"\\EFI\\");
  return at != std::wstring::npos && at > 0;
}

// The session's runner is leased for this call only.
int CreateBcdStore(ConsoleRunnerFactory& runners, Clock& clock, const std::string& storePath, wchar_t letter,
                   const std::string& bootDevicePath) {
  BcdEditSession session(runners, clock, storePath, letter, bootDevicePath);
  return session.run();
}

// Zero-padded fields keep the name at a fixed 19 characters.
std::wstring bcdHiveName(const LocalTime& time) {
  return fromAnsi(
      formatText("xsd_%4d%02d%02d_%02d%02d%02d", time.year, time.month, time.day, time.hour, time.minute, time.second));
}

// A nonzero result from loadHive counts as failure, and the hive is then not unloaded.
bool ChangeBCDSystem(BootStoreSystem& system, const std::string& storePath) {
  const std::wstring hive = bcdHiveName(system.localTime());
  if (system.loadHive(hive, fromAnsi(storePath)) != 0) return false;
  const std::wstring subkey = hive + L"\\Description";
  // The second write runs only when the first one returned nonzero.
  const bool written =
      system.setDwordValue(subkey, L"System", 1) == 0 || system.setDwordValue(subkey, L"System", 1) == 0;
  // Once the load has succeeded, the hive is unloaded whether or not a write succeeded.
  system.unloadHive(hive);
  return written;
}

}  // namespace velmora
