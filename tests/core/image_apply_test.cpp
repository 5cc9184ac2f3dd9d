// The image apply with both tools: the commands, the percentage parsing and
// phase bases, the retry on error 3, the 600/300 tail rule, the stop test
// and the bounded waits.
#include "wintogo/image_apply.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "manual_clock.h"
#include "recording_notifier.h"
#include "test_program_log.h"
#include "wintogo_scenario.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ManualClock;
using testing::ScriptedConsole;

// DISM gets the quoted image path, the letter followed by ":\" as ApplyDir, and the scratch folder
// unquoted. wimlib gets its own exe path under programFolder, quoted, then the image, the index
// and the letter as "F:". Both commands end in a newline.
TEST(ApplyCommandTest, BothToolsAreCalledAsTheJobNeeds) {
  ApplyRequest request;
  request.imagePath = L"C:\\Users\\me\\Windows 10\\install.esd";
  request.imageIndex = 6;
  request.letter = L'F';
  request.scratchDirectory = L"zidScartchDir\\";
  request.programFolder = L"C:\\Program Files\\Velmora";
  EXPECT_EQ(dismApplyCommand(request),
            L"dism /Apply-Image /ImageFile:\"C:\\Users\\me\\Windows 10\\install.esd\" /index:6 /ApplyDir:F:\\ "
            L"/ScratchDir:zidScartchDir\\ \n");
  EXPECT_EQ(wimlibApplyCommand(request),
            L"\"C:\\Program Files\\Velmora\\wimlib-imagex.exe\" apply \"C:\\Users\\me\\Windows 10\\install.esd\" 6 "
            L"\"F:\"\n");
}

// The first bracketed bar gives the whole part of its number, so 4.5 reads as 4. Everything
// through its ']' is removed, and a bar with no digits reads 0. Without a '[' followed by a ']'
// the reply is left untouched.
TEST(ProgressParsingTest, DismBarsGiveTheirWholePercent) {
  struct Case {
    std::wstring reply;
    std::optional<int> percent;
    std::wstring left;
  };
  const std::vector<Case> cases{
      {L"[==========================100.0%==========================] x", 100, L" x"},
      {L"Applying image\r\n[=====                      10.0%                          ]", 10, L""},
      {L"[==    4.5%   ] [===  9.0%  ]", 4, L" [===  9.0%  ]"},  // one bar per pass
      {L"[=====      ", std::nullopt, L"[=====      "},
      {L"no bar ] here [", std::nullopt, L"no bar ] here ["},
      {L"[  abc ]", 0, L""},
  };
  for (const auto& c : cases) {
    std::wstring reply = c.reply;
    EXPECT_EQ(takeDismPercent(reply), c.percent) << toUtf8(c.reply);
    EXPECT_EQ(reply, c.left) << toUtf8(c.reply);
  }
}

TEST(ProgressParsingTest, WimlibPercentsComeFromTheLastParentheses) {
  struct Case {
    std::wstring reply;
    std::optional<int> percent;
    std::wstring left;
  };
  // The text inside the last parentheses gives the percent, and whatever follows the ')' is left;
  // parentheses with no digits read as 0.
  const std::vector<Case> cases{
      {L"Extracting file data: 10 MiB of 20 MiB (50%) done", 50, L" done"},
      {L"Creating files: 1 of 9 (11%) done\rCreating files: 9 of 9 (100%) done", 100, L" done"},
      {L"(42%)", std::nullopt, L"(42%)"},  // ')' fewer than seven characters in
      {L"ab (42%)", 42, L""},              // ')' at 7
      {L"Applying metadata) to files", std::nullopt, L"Applying metadata) to files"},  // no '(' near the ')'
      {L"Applying image 1 (\"Pro\") from", 0, L" from"},  // any parentheses will do: this reads as 0
      {L"Creating files: 5 of 9 (%) done", 0, L" done"},
  };
  for (const auto& c : cases) {
    std::wstring reply = c.reply;
    EXPECT_EQ(takeWimlibPercent(reply), c.percent) << toUtf8(c.reply);
    EXPECT_EQ(reply, c.left) << toUtf8(c.reply);
  }
  // Each wimlib phase starts at a fixed base: creating files at 5, extracting at 30, metadata at
  // 55. When several phases appear, the last one named decides, as the third line shows.
  EXPECT_EQ(wimlibPhaseBase(L"Creating files: 1 of 2"), 5);
  EXPECT_EQ(wimlibPhaseBase(L"Extracting file data: 1 MiB"), 30);
  EXPECT_EQ(wimlibPhaseBase(L"Extracting file data: x\rApplying metadata to files"), 55);
}

ApplyRequest scenarioRequest(bool dism, int scale = 100) {
  ApplyRequest request;
  request.imagePath = L"d:\\sources\\install.wim";
  request.imageIndex = 2;
  request.letter = L'E';
  request.scratchDirectory = L"D:\\zidScartchDir\\";
  request.programFolder = L"C:\\Velmora";
  request.dismMode = dism;
  request.progressScale = scale;
  return request;
}

// Text that marks a send of the apply command among the console's sent lines.
const char* applyMarker(bool dism) { return dism ? "dism /Apply-Image" : "wimlib-imagex.exe\" apply"; }

// One apply with the tool answering `answers` (one list per send of the
// apply command, in order).
struct ApplyRun {
  explicit ApplyRun(bool dism, std::vector<testing::Bursts> answers = {}) : request(scenarioRequest(dism)) {
    // The shared program log is cleared so programLogText holds only this run's lines.
    testing::clearProgramLog();
    testing::scriptCommandInterpreter(console);
    for (auto& answer : answers) console.after(applyMarker(dism), std::move(answer), 1);
  }
  ApplyOutcome run() {
    // A fresh runner for each run. The stop callback reads the flag on every poll, and each
    // progress report and piece of output is recorded.
    runner = console.createRunner();
    return ApplyImageToDisk(ApplyServices{notifier, clock, system, [this] { return stop; },
                                          [this](int, int percent) { percents.push_back(percent); },
                                          [this](const std::wstring& output) { toolOutput += output; }},
                            request, *runner);
  }
  // Counts the sent lines of the first console run that carry the apply command, which shows how
  // many tries were made.
  int sends() const {
    int count = 0;
    for (const auto& line : console.run(0).sentLines()) {
      count += line.find(applyMarker(request.dismMode)) != std::string::npos;
    }
    return count;
  }

  ScriptedConsole console;
  std::unique_ptr<ConsoleRunner> runner;
  ManualClock clock;
  testing::RecordingNotifier notifier;
  testing::FakeWinToGoSystem system;
  ApplyRequest request;
  bool stop = false;
  std::vector<int> percents;
  std::wstring toolOutput;  // all the output the loop handed on
};

// The first report, 5, marks the start. At scale 60 the expected values fit (100 − scale) +
// percent × scale / 100: 5 gives 43, 17 gives 50, 42 gives 65 and 80 gives 88.
TEST(ApplyTest, WimlibPhasesMapToTheirBands) {
  // Creating files 50 % -> 5 + 12; extracting 50 % -> 30 + 12; metadata 100 % -> 55 + 25.
  for (const auto& [scale, expected] :
       {std::pair{100, std::vector<int>{5, 17, 42, 80}}, std::pair{60, std::vector<int>{43, 50, 65, 88}}}) {
    ApplyRun apply(false,
                   {{"Applying image 2 (\"Windows 10 Pro\") from \"d:\\sources\\install.wim\" to directory \"E:\"",
                     "\rCreating files: 500 of 1000 (50%) done", "\rExtracting file data: 5 MiB of 10 MiB (50%) done",
                     "\rApplying metadata to files: 1000 of 1000 (100%) done\r\n", "Done applying WIM image."}});
    apply.request.progressScale = scale;
    EXPECT_EQ(apply.run(), ApplyOutcome::kApplied);
    EXPECT_EQ(apply.percents, expected) << "scale " << scale;
    // Every piece the loop read goes on, in order, for the speed (each
    // burst trimmed by the runner).
    EXPECT_EQ(apply.toolOutput,
              L"Applying image 2 (\"Windows 10 Pro\") from \"d:\\sources\\install.wim\" to directory \"E:\""
              L"Creating files: 500 of 1000 (50%) doneExtracting file data: 5 MiB of 10 MiB (50%) done"
              L"Applying metadata to files: 1000 of 1000 (100%) doneDone applying WIM image.");
    // The scratch folder is ensured even for wimlib, and the wimlib process is ended afterwards.
    EXPECT_EQ(apply.system.events(),
              (std::vector<std::string>{"ensure D:\\zidScartchDir\\", "endProcess wimlib-imagex.exe"}));
    // chcp 437 is sent before the apply command.
    EXPECT_EQ(apply.console.run(0).sentLines(),
              (std::vector<std::string>{
                  "chcp 437", "\"C:\\Velmora\\wimlib-imagex.exe\" apply \"d:\\sources\\install.wim\" 2 \"E:\""}));
    const std::string log = testing::programLogText();
    for (const char* line :
         {"In ThreadMakeWinToGo start applyimage", "wimlib-imagex start", "In ThreadMakeWinToGo applyimage loop",
          "Done applying WIM image.", "end time", "In ThreadMakeWinToGo applyimage loop end"}) {
      EXPECT_THAT(log, HasSubstr(line));
    }
  }
}

TEST(ApplyTest, DismBarsMapFromFiveToEighty) {
  // The start reports 5, then the 100 % bar reports 80, the top of the 5 to 80 band.
  ApplyRun apply(true, {{"Applying image", "[==========================100.0%==========================]",
                         "The operation completed successfully."}});
  EXPECT_EQ(apply.run(), ApplyOutcome::kApplied);
  EXPECT_EQ(apply.percents, (std::vector<int>{5, 80}));
  EXPECT_THAT(testing::programLogText(), HasSubstr("dism start"));
  // Only wimlib runs end its process afterwards; DISM does not.
  EXPECT_FALSE(apply.system.happened("endProcess wimlib-imagex.exe"));
  EXPECT_TRUE(apply.system.happened("ensure D:\\zidScartchDir\\"));
}

TEST(ApplyTest, ErrorThreeIsRetriedAtMostThreeTimes) {
  struct Case {
    const char* name;
    bool dism;
    std::vector<testing::Bursts> answers;  // one per send of the apply command, in order
    ApplyOutcome outcome;
    int sends;
  };
  // Error 3 makes the command be sent again, up to three times after the first, so four 3s mean
  // four sends and a failure. Any other code fails at once. wimlib's "ERROR: 3" is retried the
  // same way, while its "Exiting with error code" line fails without a retry.
  const std::vector<Case> cases{
      {"DISM: 3, then 5",
       true,
       {{"Error: 3\r\n\r\nThe system cannot find the path."}, {"Error: 5\r\n\r\nAccess is denied."}},
       ApplyOutcome::kFailed,
       2},
      {"DISM: 3, then success",
       true,
       {{"Error: 3"}, {"The operation completed successfully."}},
       ApplyOutcome::kApplied,
       2},
      {"DISM: four times 3", true, {{"Error: 3"}, {"Error: 3"}, {"Error: 3"}, {"Error: 3"}}, ApplyOutcome::kFailed, 4},
      {"DISM: 1117 at once", true, {{"Error: 1117"}}, ApplyOutcome::kFailed, 1},
      {"wimlib: ERROR 3 then done",
       false,
       {{"ERROR: 3 could not open"}, {"Done applying WIM image."}},
       ApplyOutcome::kApplied,
       2},
      {"wimlib: its usual error line", false, {{"ERROR: Exiting with error code 47:"}}, ApplyOutcome::kFailed, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApplyRun apply(c.dism, c.answers);
    EXPECT_EQ(apply.run(), c.outcome);
    EXPECT_EQ(apply.sends(), c.sends);
  }
}

TEST(ApplyTest, AReplyOver600CharactersLosesItsFirst300) {
  // A bar whose '[' arrives first and whose end comes in a later burst is
  // read only while the '[' is still in the reply.
  for (const std::size_t length : {std::size_t{600}, std::size_t{601}}) {
    // With 600 characters the reply is kept whole and the bar's 50 % reads as 42 in the 5 to 80
    // band. At 601 the first 300 are dropped along with the '[', so the bar's end arrives alone
    // and only the starting 5 is reported.
    ApplyRun apply(true, {{"[" + std::string(length - 1, '='), "  50.0%=]", "completed successfully."}});
    EXPECT_EQ(apply.run(), ApplyOutcome::kApplied);
    EXPECT_EQ(apply.percents, (length == 600 ? std::vector<int>{5, 42} : std::vector<int>{5})) << length;
  }
}

TEST(ApplyTest, TheStopIsTestedBeforeTheNewOutput) {
  ApplyRun apply(false, {{"", "", "Done applying WIM image."}});
  int polls = 0;
  // Counts sleeps only after the apply command is sent, when the first run has two sent lines, and
  // sets stop on the third.
  apply.clock.onSleep = [&] {
    if (apply.console.runCount() > 0 && apply.console.run(0).sentLines().size() == 2 && ++polls == 3) apply.stop = true;
  };
  EXPECT_EQ(apply.run(), ApplyOutcome::kStopped);
  // The third pass's output said done, but the stop came first.
  EXPECT_THAT(testing::programLogText(), ::testing::Not(HasSubstr("end time")));
}

TEST(ApplyTest, AnEndedConsoleOrAnHourOfSilenceFailsTheApply) {
  // The tool prints one line and then nothing, so the loop waits out an hour of virtual time.
  ApplyRun silent(false, {{"Applying image 2"}});
  EXPECT_EQ(silent.run(), ApplyOutcome::kFailed);
  EXPECT_GE(silent.clock.now(), 3600s);
  EXPECT_THAT(testing::programLogText(), HasSubstr("no output from the tool for an hour"));

  ApplyRun ended(false);
  // A console that ends right after its banner. ApplyImageToDisk is called directly rather than
  // through run(), so this runner is used instead of a fresh one.
  ScriptedConsole endingFirst;
  endingFirst.onOpenThenEnd(L"cmd.exe", {"Microsoft Windows\r\n\r\nC:\\>"});
  ended.runner = endingFirst.createRunner();
  EXPECT_EQ(ApplyImageToDisk(
                ApplyServices{ended.notifier, ended.clock, ended.system, [] { return false; }, [](int, int) {}, {}},
                ended.request, *ended.runner),
            ApplyOutcome::kFailed);
  // An ended console must fail within a minute of virtual time, long before the hour of silence.
  EXPECT_LT(ended.clock.now(), 60s);
  EXPECT_THAT(testing::programLogText(), HasSubstr("the tool's console ended without a result"));
}

}  // namespace
}  // namespace velmora
