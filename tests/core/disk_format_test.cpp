// The diskpart dialogues with a scripted console and the manual clock: the
// commands and their order, every result code with its log line, the idle
// limits, the "percent completed" cutting, the 2 TiB boundary, stops, and
// the drive-letter chooser.
#include "wintogo/disk_format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "manual_clock.h"
#include "test_program_log.h"
#include "wintogo_scenario.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ManualClock;
using testing::ScriptedConsole;

// Scans C to Z and returns the first letter no root claims, never A or B, or 0 when all are taken.
// A root claims its letter in either case, and roots that do not start with a letter and colon are
// skipped.
TEST(FindFreeDriveLetterTest, TakesTheFirstUnusedLetterFromC) {
  struct Case {
    const char* name;
    std::vector<std::wstring> roots;
    wchar_t expected;
  };
  std::vector<std::wstring> allUsed;
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) allUsed.push_back(std::wstring(1, letter) + L":\\");
  const std::vector<Case> cases{
      {"nothing in use gives C, never A or B", {}, L'C'},
      {"gaps are filled in order", {L"A:\\", L"C:\\", L"D:\\", L"F:\\"}, L'E'},
      {"a lower-case root blocks its letter", {L"C:\\", L"d:\\", L"e:\\"}, L'F'},
      {"roots that are no letters are ignored", {L"C:\\", L"\\\\?\\Volume{1}\\", L"1:\\", L""}, L'D'},
      {"all 24 in use", allUsed, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(firstFreeDriveLetter(c.roots), c.expected) << c.name;
}

// Below 2097152 MiB (2 TiB) the last partition takes the rest of the disk. At and above it the
// line carries the fixed size=2096128, the same for any larger disk. The first partition is always
// 200 MiB of FAT32, made active.
TEST(PartitioningCommandsTest, TheSystemPartitionIsSizedFrom2TiBOn) {
  EXPECT_THAT(
      partitioningCommands(3, 2097151),
      ElementsAre("select disk 3\n", "clean\n", "RESCAN\n", "convert MBR\n", "create partition primary size=200\n",
                  "format fs=fat32 quick\n", "active\n", "create partition primary\n"));
  EXPECT_EQ(partitioningCommands(3, 2097152).back(), "create partition primary size=2096128\n");
  EXPECT_EQ(partitioningCommands(3, 8000000).back(), "create partition primary size=2096128\n");
}

// freeLetter feeds the letter callback, and stop is the stop check. letter starts as '?', so a
// test can tell whether the format wrote it.
class FormatTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::clearProgramLog(); }
  // The default 15258 MiB stays under the 2 TiB boundary, so the last partitioning line has no
  // size.
  int format(std::uint64_t sizeMiB = 15258) {
    return FormatWinToGoDisk(DiskToolServices{console, clock, [this] { return freeLetter; }, stop}, 1, sizeMiB, letter);
  }
  std::vector<std::string> sentLines() const { return console.run(0).sentLines(); }

  ScriptedConsole console;
  ManualClock clock;
  wchar_t freeLetter = L'E';
  wchar_t letter = L'?';
  std::function<bool()> stop;
};

// Success starts diskpart inside cmd, sends the partitioning lines, the NTFS format, the
// assignment of the callback's letter and a final RESCAN. The run then ends with the stop flag set
// and closed, without ending the process tree.
TEST_F(FormatTest, SendsTheScriptInOrderAndReturnsTheLetter) {
  testing::scriptCommandInterpreter(console);
  testing::scriptDiskpart(console);
  EXPECT_EQ(format(), kFormatDone);
  EXPECT_EQ(letter, L'E');
  EXPECT_EQ(console.runCount(), 1u);
  EXPECT_EQ(console.run(0).commandLine, L"cmd");
  EXPECT_THAT(sentLines(),
              ElementsAre("chcp 437", "diskpart", "select disk 1", "clean", "RESCAN", "convert MBR",
                          "create partition primary size=200", "format fs=fat32 quick", "active",
                          "create partition primary", "format fs=ntfs quick", "assign letter=E", "RESCAN"));
  EXPECT_TRUE(console.run(0).stopRequested);
  EXPECT_TRUE(console.run(0).closed);
  EXPECT_FALSE(console.run(0).treeEnded);
  // Each partitioning command is logged as "format usb: <command>" followed by a line holding one
  // space; the NTFS format and the assignment are not logged that way.
  const std::string log = testing::programLogText();
  EXPECT_THAT(log, HasSubstr("format usb: select disk 1\n \n"));
  EXPECT_THAT(log, HasSubstr("format usb: create partition primary\n \n"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("format usb: format fs=ntfs")));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("format usb: assign")));
}

// Each failure: what the tools do differently, the result, its log line,
// the last line sent, and how long the job waited.
struct FailureCase {
  const char* name;
  std::function<void(ScriptedConsole&, wchar_t& freeLetter)> arrange;
  int code;
  std::string logLine;
  std::string lastSent;
};

TEST_F(FormatTest, EveryFailureHasItsCodeAndLogLine) {
  // Each case breaks one step. A silent diskpart gives kFormatNoPrompt, and another tool's text
  // gives kFormatNotDiskpart with the error logged. A partitioning timeout logs the last answer. A
  // format that goes silent after percent lines logs the cut reply. A zero letter logs "return 9"
  // and sends no assignment.
  const std::vector<FailureCase> cases{
      {"diskpart silent after it was started", [](ScriptedConsole& c, wchar_t&) { c.after("diskpart", {}); },
       kFormatNoPrompt, "In ThreadMakeWinToGo format usb outtime: ", "diskpart"},
      {"something else answered",
       [](ScriptedConsole& c, wchar_t&) {
         c.after("diskpart", {testing::cmdAnswer("'diskpart' is not recognized as an internal or external command,")});
       },
       kFormatNotDiskpart, "get diskpart error: 'diskpart' is not recognized", "diskpart"},
      {"no prompt after the partitioning",
       [](ScriptedConsole& c, wchar_t&) { c.after("create partition primary", {}); }, kFormatPartitioningTimeout,
       "DiskPart marked the current partition as active. line: 180\n", "create partition primary"},
      {"the NTFS format goes silent",
       [](ScriptedConsole& c, wchar_t&) {
         c.after("format fs=ntfs", {"    0 percent completed", "   10 percent completed"});
       },
       kFormatNtfsTimeout, "format usb: \n", "format fs=ntfs quick"},
      {"no free letter", [](ScriptedConsole&, wchar_t& letter) { letter = 0; }, kFormatNoFreeLetter,
       "format usb: return 9\n", "format fs=ntfs quick"},
      {"no prompt after the assignment", [](ScriptedConsole& c, wchar_t&) { c.after("assign letter", {}); },
       kFormatAssignTimeout, "format usb: \n", "assign letter=E"},
      {"the rescan never finishes",
       [](ScriptedConsole& c, wchar_t&) {
         // One use goes to the RESCAN inside the partitioning lines. The final RESCAN then only
         // ever hears the wait message and never a prompt.
         c.after("RESCAN", {"Please wait while DiskPart scans your configuration..."}, 1);
         c.after("RESCAN", {"Please wait while DiskPart scans your configuration..."});
       },
       kFormatRescanTimeout, "", "RESCAN"},
  };
  for (const FailureCase& failure : cases) {
    SCOPED_TRACE(failure.name);
    testing::clearProgramLog();
    ScriptedConsole fresh;
    wchar_t free = L'E';
    failure.arrange(fresh, free);
    testing::scriptCommandInterpreter(fresh);
    testing::scriptDiskpart(fresh);
    wchar_t out = L'?';
    ManualClock time;
    // Every case gets its own console, clock and log, and the free letter is captured by value.
    const int code = FormatWinToGoDisk(DiskToolServices{fresh, time, [free] { return free; }, {}}, 1, 15258, out);
    EXPECT_EQ(code, failure.code);
    EXPECT_THAT(testing::programLogText(), HasSubstr(failure.logLine));
    EXPECT_EQ(fresh.run(0).sentLines().back(), failure.lastSent);
    EXPECT_TRUE(fresh.run(0).closed);
    // Code 1 closes at once; the others set the stop flag and pause first.
    EXPECT_EQ(fresh.run(0).stopRequested, failure.code != kFormatNoPrompt);
    if (failure.code == kFormatNoFreeLetter) {
      EXPECT_EQ(out, 0);
    }
  }
}

// How long a whole format takes on the manual clock with these answers.
std::chrono::milliseconds formatTime(const std::function<void(ScriptedConsole&)>& arrange, int expectedCode) {
  ScriptedConsole console;
  arrange(console);
  testing::scriptCommandInterpreter(console);
  testing::scriptDiskpart(console);
  ManualClock clock;
  wchar_t letter = 0;
  EXPECT_EQ(FormatWinToGoDisk(DiskToolServices{console, clock, [] { return L'E'; }, {}}, 1, 15258, letter),
            expectedCode);
  return clock.now();
}

TEST_F(FormatTest, TheIdleLimitsAreCountedInQuietPolls) {
  // 20 quiet polls of one second for diskpart to start (plus the
  // interpreter's two short polls before it).
  const auto silentDiskpart = formatTime([](ScriptedConsole& c) { c.after("diskpart", {}); }, kFormatNoPrompt);
  // 20 quiet polls of 1 s plus the interpreter's two 100 ms polls make 20.2 s.
  EXPECT_EQ(silentDiskpart, 20s + 200ms);

  // The rescan gives up after 180 quiet polls; polls that show progress
  // cost their 100 ms pause and are not counted.
  const auto quietRescan = formatTime(
      [](ScriptedConsole& c) {
        c.after("RESCAN", {"Please wait..."}, 1);
        c.after("RESCAN", {});
      },
      kFormatRescanTimeout);
  const auto rescanWithProgress = formatTime(
      [](ScriptedConsole& c) {
        c.after("RESCAN", {"Please wait..."}, 1);
        c.after("RESCAN", testing::Bursts(300, "scanning   10 percent completed"));
      },
      kFormatRescanTimeout);
  // Each progress burst resets the quiet count and costs 100 ms, so 300 bursts add exactly 30 s
  // over the quiet run.
  EXPECT_EQ(rescanWithProgress - quietRescan, 300 * 100ms);
  const auto successful = formatTime([](ScriptedConsole&) {}, kFormatDone);
  // The only extra cost of the quiet run over a success is its 180 quiet polls of 1 s each.
  EXPECT_EQ(quietRescan - successful, 180s);
}

// The reply keeps only what follows the final "percent completed": the two bursts leave ", 3
// left". When the text starts the reply, nothing is cut.
TEST_F(FormatTest, PercentLinesAreCutFromTheFrontButNotAtPositionZero) {
  // The NTFS format goes silent after these lines; its log line shows what
  // is left of the reply.
  struct Case {
    const char* name;
    testing::Bursts bursts;
    std::string logged;
  };
  const std::vector<Case> cases{
      {"cut up to and including the text",
       {"    0 percent completed", "   10 percent completed, 3 left"},
       "format usb: , 3 left\n"},
      {"kept when the text starts the reply", {"percent completed 5"}, "format usb: percent completed 5\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::clearProgramLog();
    formatTime([&c](ScriptedConsole& console) { console.after("format fs=ntfs", c.bursts); }, kFormatNtfsTimeout);
    EXPECT_THAT(testing::programLogText(), HasSubstr(c.logged));
  }
}

// A cmd that cannot start fails within 5 s of manual time with kFormatNoPrompt and logs why.
TEST_F(FormatTest, ACommandInterpreterThatCannotStartFailsAtOnce) {
  console.failOpen(L"cmd");
  EXPECT_EQ(format(), kFormatNoPrompt);
  EXPECT_LT(clock.now(), 5s);
  EXPECT_THAT(testing::programLogText(), HasSubstr("format usb: cmd could not be started"));
}

// stop turns true on its second call after the NTFS line was sent. The job returns kFormatStopped,
// ends the process tree, closes, and sends nothing more.
TEST_F(FormatTest, AStopEndsDiskpartWhereItStands) {
  testing::scriptCommandInterpreter(console);
  testing::scriptDiskpart(console);
  console.after("format fs=ntfs", {"    0 percent completed", "    1 percent completed"});
  int polls = 0;
  stop = [&] { return sentLines().back() == "format fs=ntfs quick" && ++polls > 1; };
  EXPECT_EQ(format(), kFormatStopped);
  EXPECT_TRUE(console.run(0).treeEnded);
  EXPECT_TRUE(console.run(0).closed);
  EXPECT_EQ(sentLines().back(), "format fs=ntfs quick");
}

// The fixture scripts cmd, diskpart's banner and the select answers; each test adds its own ASSIGN
// and RESCAN answers. letter receives the chosen letter as a string.
class AssignLetterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::clearProgramLog();
    testing::scriptCommandInterpreter(console);
    console.after("diskpart", {"Microsoft DiskPart version 10.0.19041.964\r\n\r\nDISKPART> "});
    console.after("select disk", {"Disk 0 is now the selected disk.\r\n\r\nDISKPART> "});
    console.after("select partition", {"Partition 3 is now the selected partition.\r\n\r\nDISKPART> "});
  }
  bool assign() {
    return AssignPartitionLetter(DiskToolServices{console, clock, [this] { return freeLetter; }, {}}, 0, 3, letter);
  }
  ScriptedConsole console;
  ManualClock clock;
  wchar_t freeLetter = L'F';
  std::wstring letter;
};

// "select disk 0 " keeps its trailing space, and a RESCAN comes both before and after the
// assignment. The RESCAN rule has no use limit, so both get the wait message and then the finished
// text.
TEST_F(AssignLetterTest, AssignsTheFirstFreeLetterAndWaitsForTheRescan) {
  console.after("ASSIGN letter", {"DiskPart successfully assigned the drive letter or mount point.\r\n\r\nDISKPART> "});
  console.after("RESCAN", {"Please wait...", "DiskPart has finished scanning your configuration.\r\n\r\nDISKPART> "});
  EXPECT_TRUE(assign());
  EXPECT_EQ(letter, L"F");
  EXPECT_THAT(console.run(0).sentLines(), ElementsAre("chcp 437", "diskpart", "select disk 0 ", "list partition",
                                                      "select partition 3", "RESCAN", "ASSIGN letter=F", "RESCAN"));
  EXPECT_TRUE(console.run(0).closed);
}

TEST_F(AssignLetterTest, AnErrorInALaterAnswerIsAFailureButTheLetterIsHandedBack) {
  console.after("ASSIGN letter", {"Virtual Disk Service error:\r\nThe volume is not online.\r\n\r\nDISKPART> "});
  console.after("RESCAN", {"DiskPart has finished scanning your configuration.\r\n\r\nDISKPART> "});
  // "Error:" is case-sensitive: diskpart's "error:" here does not count...
  EXPECT_TRUE(assign());
  ScriptedConsole failing;
  testing::scriptCommandInterpreter(failing);
  failing.after("diskpart", {"Microsoft DiskPart version 10.0\r\n\r\nDISKPART> "});
  failing.after("ASSIGN letter", {"Error: the assignment failed.\r\n\r\nDISKPART> "});
  // One use: only the first RESCAN gets the finished answer.
  failing.after("RESCAN", {"DiskPart has finished scanning your configuration.\r\n\r\nDISKPART> "}, 1);
  std::wstring handed;
  // ...and "Error:" does, even when the rescan finished.
  EXPECT_FALSE(AssignPartitionLetter(DiskToolServices{failing, clock, [] { return L'G'; }, {}}, 0, 3, handed));
  // The letter is handed back even though the call failed, and the failure is logged.
  EXPECT_EQ(handed, L"G");
  EXPECT_THAT(testing::programLogText(), HasSubstr(" hide partition error...\n"));
}

// A zero from the letter callback fails the call, leaves letter empty and sends no ASSIGN line.
TEST_F(AssignLetterTest, NoFreeLetterSendsNoAssignment) {
  freeLetter = 0;
  EXPECT_FALSE(assign());
  EXPECT_TRUE(letter.empty());
  for (const auto& line : console.run(0).sentLines()) EXPECT_THAT(line, ::testing::Not(HasSubstr("ASSIGN")));
}

// With no RESCAN rule the rescan never finishes, so the call fails and logs it.
TEST_F(AssignLetterTest, ARescanThatNeverEndsIsGivenUp) {
  console.after("ASSIGN letter", {"DiskPart successfully assigned the drive letter.\r\n\r\nDISKPART> "});
  EXPECT_FALSE(assign());
  EXPECT_THAT(testing::programLogText(), HasSubstr("did not finish its rescan"));
}

// A diskpart that never shows its prompt fails the call before any selection, with the log line
// below.
TEST_F(AssignLetterTest, NoDiskpartPromptFailsWithTheFirstLogLine) {
  ScriptedConsole silent;
  testing::scriptCommandInterpreter(silent);
  silent.after("diskpart", {});
  EXPECT_FALSE(AssignPartitionLetter(DiskToolServices{silent, clock, [] { return L'F'; }, {}}, 0, 3, letter));
  EXPECT_THAT(testing::programLogText(), HasSubstr("ERROR: In format usb outtime: "));
}

}  // namespace
}  // namespace velmora
