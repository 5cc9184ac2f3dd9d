// A stand-in for diskpart on the simulated machine. It reads commands from
// its standard input one line at a time, answers each in diskpart's piped
// form (no echo, the answer on the line after the "DISKPART> " prompt, a
// blank line, the next prompt; wording from the captures in
// ../shared/transcripts/diskpart-*.txt) and acts on the description:
//
//   select disk N          N must be a described disk
//   clean                  the disk's letters go, its partitions and their
//                          folders are emptied
//   convert mbr            accepted
//   create partition primary [size=MB]
//                          a new partition after the last one (the rest of
//                          the disk without a size); its folder is emptied
//   format fs=X quick      the selected partition gets file system X and an
//                          empty folder
//   active                 the selected partition is marked active
//   assign letter=X        X leads to the partition's folder (Wine's mount
//                          manager), and the description lists it
//   select partition N, list disk, list partition, rescan, exit
//
// Every line read is recorded (records\diskpart.txt). Scenario keys,
// section [diskpart]:
//   fail=<command>      the command's failure answer instead (the start of
//                       the command: "clean", "format fs=ntfs", "assign", ...)
//   silent=<command>    from that command on nothing more is answered
//   exit=<command>      the tool ends at once, as if it crashed
//   percentLines=N      "0 percent completed" lines before a format's 100
//   pace=MS             a pause before each answer and between percent lines
//   banner=silent       no banner and no prompt at all
//   start=exit          the tool ends at once without a word (exit code 1)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "double_support_win32.h"
#include "simulated_machine_win32.h"

using namespace velmora::doubles;
using namespace velmora::simulation;

namespace {

constexpr char kTool[] = "diskpart";
constexpr char kPrompt[] = "\r\nDISKPART> ";
constexpr std::uint64_t kMiB = 1 << 20;

struct Session {
  std::wstring file = machineFile();
  MachineDescription machine;
  bool described = false;
  bool hasDisk = false;
  std::uint32_t disk = 0;
  bool hasPartition = false;
  std::uint32_t partition = 0;
  bool silent = false;
  int pace = scenarioNumber(kTool, "pace", 0);

  void load() {
    if (file.empty()) return;
    if (auto read = readMachine(file)) {
      machine = std::move(*read);
      described = true;
    }
  }
  void save() {
    if (described) writeMachine(file, machine);
  }
  SimulatedDisk* selectedDisk() { return hasDisk ? machine.disk(disk) : nullptr; }
  SimulatedPartition* selectedPartition() {
    SimulatedDisk* selected = selectedDisk();
    return selected && hasPartition ? selected->partition(partition) : nullptr;
  }
  std::wstring folderOf(std::uint32_t partitionNumber) { return partitionFolder(file, disk, partitionNumber); }
};

// One line from standard input, read byte by byte so that nothing after it
// is taken from the pipe; false at its end.
bool readLine(std::string& line) {
  line.clear();
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  for (;;) {
    char c = 0;
    DWORD count = 0;
    if (!ReadFile(input, &c, 1, &count, nullptr) || count == 0) return !line.empty();
    if (c == '\n') break;
    if (c != '\r') line += c;
  }
  return true;
}

std::string trimmed(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::uint64_t valueAfter(const std::string& command, const char* key) {
  const auto at = command.find(key);
  return at == std::string::npos ? 0 : std::strtoull(command.c_str() + at + std::strlen(key), nullptr, 10);
}

// What the scenario asks for this command: "fail", "silent", "exit" or
// empty. Each of those keys names the start of one command.
std::string scenarioFor(const std::string& command) {
  for (const char* action : {"fail", "silent", "exit"}) {
    const std::string prefix = lowerAscii(trimmed(scenarioValue(kTool, action)));
    if (!prefix.empty() && startsWith(command, prefix.c_str())) return action;
  }
  return {};
}

std::string failureAnswer(const std::string& command) {
  if (startsWith(command, "clean")) {
    return "DiskPart has encountered an error: The media is write protected.\r\n"
           "See the System Event Log for more information.";
  }
  if (startsWith(command, "create"))
    return "Virtual Disk Service error:\r\nThere is not enough usable space for this operation.";
  if (startsWith(command, "format")) return "Virtual Disk Service error:\r\nThe volume is not online.";
  if (startsWith(command, "select disk"))
    return "The disk you specified is not valid.\r\n\r\nThere is no disk selected.";
  return "Virtual Disk Service error:\r\nThe device is not ready.";
}

std::string listDisk(Session& session) {
  std::string text =
      "  Disk ###  Status         Size     Free     Dyn  Gpt\r\n"
      "  --------  -------------  -------  -------  ---  ---";
  for (const auto& disk : session.machine.disks) {
    char row[128];
    std::snprintf(row, sizeof row, "\r\n%c Disk %-3u  Online        %6llu GB      0 B",
                  session.hasDisk && session.disk == disk.number ? '*' : ' ', disk.number,
                  static_cast<unsigned long long>(disk.size >> 30));
    text += row;
  }
  return text;
}

std::string listPartition(Session& session) {
  SimulatedDisk* disk = session.selectedDisk();
  if (!disk) return "There is no disk selected to list partitions.";
  if (disk->partitions.empty()) return "There are no partitions on this disk to show.";
  std::string text =
      "  Partition ###  Type              Size     Offset\r\n"
      "  -------------  ----------------  -------  -------";
  std::uint64_t offset = kMiB;
  for (const auto& partition : disk->partitions) {
    char row[128];
    std::snprintf(row, sizeof row, "\r\n%c Partition %-3u  Primary          %5llu MB  %5llu MB",
                  session.hasPartition && session.partition == partition.number ? '*' : ' ', partition.number,
                  static_cast<unsigned long long>(partition.size / kMiB),
                  static_cast<unsigned long long>(offset / kMiB));
    text += row;
    offset += partition.size;
  }
  return text;
}

std::string clean(Session& session) {
  SimulatedDisk* disk = session.selectedDisk();
  if (!disk) return "There is no disk selected.";
  for (const auto& partition : disk->partitions) {
    if (partition.letter) removeDriveLetter(static_cast<wchar_t>(partition.letter));
    emptyFolder(session.folderOf(partition.number));
  }
  disk->partitions.clear();
  session.hasPartition = false;
  session.save();
  return "DiskPart succeeded in cleaning the disk.";
}

std::string createPartition(Session& session, const std::string& command) {
  SimulatedDisk* disk = session.selectedDisk();
  if (!disk) return "There is no disk selected.";
  std::uint64_t used = kMiB;
  std::uint32_t number = 1;
  for (const auto& partition : disk->partitions) {
    used += partition.size;
    number = partition.number + 1;
  }
  const std::uint64_t room = disk->size > used ? disk->size - used : 0;
  const std::uint64_t wanted = valueAfter(command, "size=") * kMiB;
  if (room < kMiB || wanted > room) return failureAnswer("create");
  SimulatedPartition partition;
  partition.number = number;
  partition.size = wanted ? wanted : room;
  partition.volume = session.machine.nextVolume++;
  emptyFolder(session.folderOf(number));
  disk->partitions.push_back(partition);
  session.hasPartition = true;
  session.partition = number;
  session.save();
  return "DiskPart succeeded in creating the specified partition.";
}

std::string format(Session& session, const std::string& command) {
  SimulatedPartition* partition = session.selectedPartition();
  if (!partition) return "There is no volume selected.\r\nPlease select a volume and try again.";
  const int percentLines = scenarioNumber(kTool, "percentLines", 0);
  for (int i = 0; i < percentLines; ++i) {
    writeOut("\r\n    0 percent completed");
    pause(kTool, session.pace);
  }
  const auto fs = command.find("fs=");
  std::string fileSystem = fs == std::string::npos ? "NTFS" : command.substr(fs + 3);
  fileSystem = fileSystem.substr(0, fileSystem.find(' '));
  for (auto& c : fileSystem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  partition->fileSystem = fileSystem;
  partition->freeBytes = partition->size - partition->size / 100;
  emptyFolder(session.folderOf(partition->number));
  session.save();
  return std::string(percentLines > 0 ? "" : "\r\n") +
         "  100 percent completed\r\n\r\nDiskPart successfully formatted the volume.";
}

std::string assign(Session& session, const std::string& command) {
  SimulatedPartition* partition = session.selectedPartition();
  if (!partition) return "There is no volume selected.\r\nPlease select a volume and try again.";
  const auto at = command.find("letter=");
  if (at == std::string::npos || at + 7 >= command.size())
    return "The arguments specified for this command are not valid.";
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(command[at + 7])));
  if (letter < 'C' || letter > 'Z') return "The arguments specified for this command are not valid.";
  if (!defineDriveLetter(static_cast<wchar_t>(letter), session.folderOf(partition->number))) {
    return "Virtual Disk Service error:\r\nThe device is not ready.";
  }
  partition->letter = letter;
  session.save();
  return "DiskPart successfully assigned the drive letter or mount point.";
}

// The answer to one command (lower case, trimmed); empty for none.
std::string answer(Session& session, const std::string& command) {
  if (startsWith(command, "select disk")) {
    const std::uint32_t number = static_cast<std::uint32_t>(valueAfter(command, "select disk"));
    session.load();
    if (!session.machine.disk(number)) {
      session.hasDisk = false;
      return "The disk you specified is not valid.\r\n\r\nThere is no disk selected.";
    }
    session.hasDisk = true;
    session.disk = number;
    session.hasPartition = false;
    return "Disk " + std::to_string(number) + " is now the selected disk.";
  }
  if (startsWith(command, "select partition")) {
    const std::uint32_t number = static_cast<std::uint32_t>(valueAfter(command, "select partition"));
    SimulatedDisk* disk = session.selectedDisk();
    if (!disk) return "There is no disk selected.";
    if (!disk->partition(number))
      return "The partition you specified is not valid.\r\nPlease select a valid partition.";
    session.hasPartition = true;
    session.partition = number;
    return "Partition " + std::to_string(number) + " is now the selected partition.";
  }
  if (startsWith(command, "rescan")) {
    session.load();
    return "Please wait while DiskPart scans your configuration...\r\n\r\n"
           "DiskPart has finished scanning your configuration.";
  }
  if (startsWith(command, "list disk")) return listDisk(session);
  if (startsWith(command, "list partition")) return listPartition(session);
  if (!session.selectedDisk() && !startsWith(command, "list")) return "There is no disk selected.";
  if (startsWith(command, "clean")) return clean(session);
  if (startsWith(command, "convert mbr")) return "DiskPart successfully converted the selected disk to MBR format.";
  if (startsWith(command, "create partition primary")) return createPartition(session, command);
  if (startsWith(command, "format")) return format(session, command);
  if (startsWith(command, "active")) {
    SimulatedPartition* partition = session.selectedPartition();
    if (!partition) return "There is no partition selected.";
    partition->active = true;
    session.save();
    return "DiskPart marked the current partition as active.";
  }
  if (startsWith(command, "assign")) return assign(session, command);
  return "The arguments specified for this command are not valid.";
}

}  // namespace

int main() {
  if (scenarioValue(kTool, "start") == "exit") return 1;
  Session session;
  session.load();
  const bool quiet = scenarioValue(kTool, "banner") == "silent";
  if (!quiet) {
    writeOut(
        "\r\nMicrosoft DiskPart version 10.0.19041.1\r\n\r\nCopyright (C) Microsoft Corporation.\r\nOn computer: " +
        session.machine.name + "\r\n");
    writeOut(kPrompt);
  }
  std::string line;
  while (readLine(line)) {
    record(kTool, line);
    const std::string command = lowerAscii(trimmed(line));
    if (command == "exit") {
      if (!session.silent && !quiet) writeOut("\r\nLeaving DiskPart...\r\n");
      return 0;
    }
    if (session.silent || quiet || command.empty()) continue;
    const std::string action = scenarioFor(command);
    if (action == "exit") ExitProcess(3);
    if (action == "silent") {
      session.silent = true;
      continue;
    }
    pause(kTool, session.pace);
    const std::string text = action == "fail" ? failureAnswer(command) : answer(session, command);
    writeOut("\r\n" + text + "\r\n");
    writeOut(kPrompt);
  }
  return 0;
}
