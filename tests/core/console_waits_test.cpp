// The owners' waits over a scripted runner and the manual clock: what ends
// them, how long they take, and what the reply holds afterwards.
#include "console/console_waits.h"

#include <gtest/gtest.h>

#include "manual_clock.h"
#include "scripted_console.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::Bursts;
using testing::ManualClock;
using testing::ScriptedConsole;
using testing::ScriptedConsoleRunner;

// Each poll sleeps one interval on the manual clock and appends its burst trimmed, with no
// separator. The wait is true once the reply ends in a prompt, and "DISKPART>" counts here too. It
// is false after idleLimit empty polls in a row, and elapsed time is polls times the interval.
TEST(WaitForPrompt, EndsAtThePromptOrAfterConsecutiveEmptyPolls) {
  struct Case {
    const char* what;
    Bursts bursts;
    int idleLimit;
    bool found;
    std::wstring reply;
    int polls;
  };
  // "output restarts the count": two quiet polls, output, two quiet, then the prompt on poll 6
  // under a limit of 3. Without that prompt, the third quiet poll after the output ends it, also
  // at 6.
  const Case cases[] = {
      {"bursts join without separator",
       {"\r\nMicrosoft DiskPart\r\n", "", "DISKPART> "},
       10,
       true,
       L"Microsoft DiskPartDISKPART>",
       3},
      {"a silent tool", {}, 20, false, L"", 20},
      {"output restarts the count", {"", "", "working", "", "", "C:\\>"}, 3, true, L"workingC:\\>", 6},
      {"three quiet polls after output", {"", "", "working", "", "", ""}, 3, false, L"working", 6},
      {"a '>' inside the text is no prompt", {"a > b\r\n", "", "DISKPART>"}, 2, true, L"a > bDISKPART>", 3},
  };
  for (const auto& c : cases) {
    ScriptedConsoleRunner runner;
    ASSERT_TRUE(runner.open(L"cmd.exe"));
    runner.queueOutput(c.bursts);
    ManualClock clock;
    std::wstring reply;
    EXPECT_EQ(waitForPrompt(runner, reply, 1000ms, c.idleLimit, clock), c.found) << c.what;
    EXPECT_EQ(reply, c.reply) << c.what;
    EXPECT_EQ(clock.sleeps, c.polls) << c.what;
    EXPECT_EQ(clock.now(), c.polls * 1000ms) << c.what;
  }
}

// The reply is not cleared first. The old text stays and the whole reply is trimmed, so its
// leading space and CR/LF go while the inner space before "C:\>" stays.
TEST(WaitForPrompt, TrimsTheWholeReplyBeforeLookingForThePrompt) {
  ScriptedConsoleRunner runner;
  ASSERT_TRUE(runner.open(L"cmd.exe"));
  runner.queueOutput({"C:\\>"});
  ManualClock clock;
  std::wstring reply = L" \r\nleft from before: ";
  EXPECT_TRUE(waitForPrompt(runner, reply, 100ms, 10, clock));
  EXPECT_EQ(reply, L"left from before: C:\\>");
}

// After a failed open the queued output never arrives, so 20 quiet polls of 1 s end the wait at 20
// s.
TEST(WaitForPrompt, AFailedOpenEndsByTheIdleLimit) {
  ScriptedConsoleRunner runner;
  runner.failOpen = true;
  runner.queueOutput({"C:\\>"});
  EXPECT_FALSE(runner.open(L"cmd.exe"));
  runner.send("chcp 437\n");
  ManualClock clock;
  std::wstring reply;
  EXPECT_FALSE(waitForPrompt(runner, reply, 1000ms, 20, clock));
  EXPECT_EQ(clock.now(), 20s);
}

// The result is the index of the first marker in the list's order that occurs anywhere in the
// joined reply, not the one that comes first in the text. Joining lets a marker span bursts, and
// quiet polls alone never end this wait.
TEST(WaitForMarker, TestsTheMarkersInTheOwnersOrderOverTheWholeReply) {
  struct Case {
    const char* what;
    Bursts bursts;
    std::vector<std::wstring> markers;
    int found;
    std::wstring reply;
    int polls;
  };
  const Case cases[] = {
      {"owner's order, not position",
       {"Error: 5\r\nThe operation completed successfully.\r\n"},
       {L"successfully.", L"Error:"},
       0,
       L"Error: 5\r\nThe operation completed successfully.",
       1},
      {"second marker", {"", "Error: 0x8007000d\r\n"}, {L"successfully.", L"Error:"}, 1, L"Error: 0x8007000d", 2},
      {"split over two bursts",
       {"[==  4.0% ]\r\nDone app", "lying image\r\n"},
       {L"Done applying", L"ERROR"},
       0,
       L"[==  4.0% ]\r\nDone applying image",
       2},
      {"quiet polls do not end it",
       {"", "", "", "", "", "", "ERROR: bad\r\n"},
       {L"Done applying", L"ERROR"},
       1,
       L"ERROR: bad",
       7},
  };
  for (const auto& c : cases) {
    ScriptedConsoleRunner runner;
    ASSERT_TRUE(runner.open(L"cmd.exe"));
    runner.queueOutput(c.bursts);
    ManualClock clock;
    std::wstring reply;
    EXPECT_EQ(waitForMarker(runner, reply, 500ms, c.markers, clock), c.found) << c.what;
    EXPECT_EQ(reply, c.reply) << c.what;
    EXPECT_EQ(clock.now(), c.polls * 500ms) << c.what;
  }
}

// "error:" does not match "Error". Under an idle limit of 3, the polls are output, quiet, "more"
// (which resets the count), then three quiet: six sleeps, ending as kMarkerWaitIdle.
TEST(WaitForMarker, MatchesCaseSensitivelyAndEndsByAnIdleLimitWhenGivenOne) {
  ScriptedConsoleRunner runner;
  ASSERT_TRUE(runner.open(L"cmd.exe"));
  runner.queueOutput({"error: lower case", "", "more", "", ""});
  ManualClock clock;
  std::wstring reply;
  EXPECT_EQ(waitForMarker(runner, reply, 200ms, {L"Error"}, clock, {3, nullptr}), kMarkerWaitIdle);
  EXPECT_EQ(reply, L"error: lower casemore");
  EXPECT_EQ(clock.sleeps, 6);  // the quiet count restarted at "more"
}

// The stop check ends the wait before the second burst is read. The reply holds one "working", and
// the marker burst is never reached.
TEST(WaitForMarker, EndsWhenTheStopCheckSaysSo) {
  ScriptedConsoleRunner runner;
  ASSERT_TRUE(runner.open(L"cmd.exe"));
  runner.queueOutput({"working", "working", "successfully."});
  ManualClock clock;
  MarkerWaitLimits limits;
  limits.stopRequested = [&clock] { return clock.sleeps >= 2; };
  std::wstring reply;
  EXPECT_EQ(waitForMarker(runner, reply, 500ms, {L"successfully."}, clock, limits), kMarkerWaitStopped);
  EXPECT_EQ(reply, L"working");
}

// An empty marker list returns kMarkerWaitIdle without a single poll, even on a runner that was
// never opened.
TEST(WaitForMarker, WithoutMarkersThereIsNothingToWaitFor) {
  ScriptedConsoleRunner runner;
  ManualClock clock;
  std::wstring reply;
  EXPECT_EQ(waitForMarker(runner, reply, 500ms, {}, clock), kMarkerWaitIdle);
  EXPECT_EQ(clock.sleeps, 0);
}

// The interpreter's banner ends with a prompt before it has read anything:
// the answer to the first command is in only once a second prompt follows.
TEST(WaitForCmdPrompt, CountsThePromptsAndEndsWhenTheInterpreterIsGoneOrQuiet) {
  // prompts is how many command prompts the reply must hold, and the 3 passed below is the
  // quiet-poll limit. Output after the needed prompt, like "late", is never read.
  struct Case {
    const char* what;
    Bursts bursts;
    int prompts;
    bool found;
    std::wstring reply;
  };
  // On Windows the echo, the answer and the second prompt come in one burst, so one poll is
  // enough. Inner CR/LF stay because only the ends are trimmed.
  const Case cases[] = {
      {"Wine: banner, answer, prompt",
       {"Microsoft Windows 10.0.18362\r\n\r\nZ:\\t>", "", "Invalid code page", "Z:\\t>", "late"},
       2,
       true,
       L"Microsoft Windows 10.0.18362\r\n\r\nZ:\\t>Invalid code pageZ:\\t>"},
      {"Windows: one burst with the echo",
       {"(c) Microsoft\r\n\r\nC:\\t>chcp 437\r\nActive code page: 437\r\n\r\nC:\\t>"},
       2,
       true,
       L"(c) Microsoft\r\n\r\nC:\\t>chcp 437\r\nActive code page: 437\r\n\r\nC:\\t>"},
      {"the banner alone is not enough", {"banner\r\nC:\\t>", "", "", ""}, 2, false, L"banner\r\nC:\\t>"},
  };
  for (const Case& c : cases) {
    ScriptedConsoleRunner runner;
    ASSERT_TRUE(runner.open(L"cmd.exe"));
    runner.queueOutput(c.bursts);
    ManualClock clock;
    std::wstring reply;
    EXPECT_EQ(waitForCmdPrompt(runner, reply, 500ms, c.prompts, 3, clock), c.found) << c.what;
    EXPECT_EQ(reply, c.reply) << c.what;
  }

  // A reply that already holds enough prompts returns true without any sleep.
  ScriptedConsoleRunner runner;  // a reply already at its prompt needs no poll
  ManualClock clock;
  std::wstring reply = L"done\r\nC:\\t>";
  EXPECT_TRUE(waitForCmdPrompt(runner, reply, 500ms, 1, 3, clock));
  EXPECT_EQ(clock.sleeps, 0);

  // A runner that never started ends after one poll despite the limit of 100, so a missing
  // interpreter is found directly, not by counting quiet polls.
  ScriptedConsoleRunner gone;  // never started: nothing will come
  reply.clear();
  EXPECT_FALSE(waitForCmdPrompt(gone, reply, 500ms, 1, 100, clock));
  EXPECT_EQ(clock.sleeps, 1);
}

// The fake itself is what every owner's tests stand on.
TEST(ScriptedConsoleTest, AnswersSentLinesByTheFirstRuleWithUsesLeft) {
  ScriptedConsole console;
  console.onOpen(L"cmd.exe", {"C:\\>"})
      .after("list disk", {"Disk 0", "DISKPART>"}, 1)
      .after("list disk", {"Disk 0  Disk 1", "DISKPART>"})
      .failOpen(L"missing.exe");

  auto runner = console.createRunner();
  ASSERT_TRUE(runner->open(L"cmd.exe"));
  EXPECT_EQ(runner->takeOutput(), L"C:\\>");
  runner->send("list ");
  EXPECT_EQ(runner->takeOutput(), L"");  // no whole line yet
  runner->send("disk\r\n");
  runner->send("list disk\n");
  EXPECT_EQ(runner->takeOutput(), L"Disk 0");
  EXPECT_EQ(runner->takeOutput(), L"DISKPART>");
  EXPECT_EQ(runner->takeOutput(), L"Disk 0  Disk 1");
  runner->requestStop();
  runner->close();
  EXPECT_EQ(runner->takeOutput(), L"");  // nothing after close
  runner.reset();

  auto failing = console.createRunner();
  // failOpen matches a command line that merely contains the name, so the quoted path with an
  // argument still fails.
  EXPECT_FALSE(failing->open(L"\"C:\\missing.exe\" x"));

  ASSERT_EQ(console.runCount(), 2u);
  const auto& first = console.run(0);
  EXPECT_EQ(first.commandLine, L"cmd.exe");
  EXPECT_EQ(first.sentLines(), (std::vector<std::string>{"list disk", "list disk"}));
  EXPECT_TRUE(first.stopRequested);
  EXPECT_TRUE(first.closed);
  EXPECT_FALSE(console.run(1).opened);
}

}  // namespace
}  // namespace velmora
