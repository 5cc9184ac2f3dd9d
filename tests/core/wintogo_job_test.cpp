// The Windows To Go job on a described machine with scripted tools: the
// progress sequence, every exit with its code, log lines and clean-up, the
// stop checkpoints, and the checks made before the disk is touched.
#include "wintogo/wintogo_job.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "manual_clock.h"
#include "recording_notifier.h"
#include "test_program_log.h"
#include "wintogo_scenario.h"

namespace velmora {
namespace {

using testing::ConsoleRun;
using testing::FakeBootStoreSystem;
using testing::FakeWinToGoSystem;
using ::testing::HasSubstr;
using testing::ManualClock;
using ::testing::Not;
using testing::RecordedCall;
using testing::RecordingNotifier;
using testing::ScriptedConsole;

// One MakeWinToGoProce call as the page receives it: the step, then the percent, both integers.
RecordedCall proce(int step, int percent) {
  return {"MakeWinToGoProce", {ScriptValue::integer(step), ScriptValue::integer(percent)}};
}
RecordedCall finish(int code) { return {"MakeWinToGoFinish", {ScriptValue::integer(code)}}; }
RecordedCall stopDone() { return {"LoadingStopWin", {ScriptValue::integer(0)}}; }

// Key under which setDismMode stores the apply mode in the fake system's profile values.
const std::wstring kIni = L"C:\\Velmora\\ZAZadedez.ini|DerIzEvevav|Dism";

// One job's world: the machine, its tools, the page and the clock.
struct JobRig {
  // Clears the shared program log so each rig's log checks see only its own job, then loads the
  // scenario machine into the fake system and the install source.
  JobRig() {
    testing::clearProgramLog();
    testing::describeScenarioMachine(system, source);
  }
  // The default arguments are the scenario image, edition position 1, disk 1 and delete flag 0.
  // The services bind *page at call time and read sourceRoot through a lambda, so changes made
  // after construction still reach the job.
  void run(std::vector<std::wstring> arguments = {testing::kScenarioImage, L"1", L"1", L"0"}) {
    ThreadMakeWinToGo(
        WinToGoServices{*page, stops, disks, source, console, clock, system, bootStore, [this] { return sourceRoot; }},
        std::move(arguments));
  }
  // Mode 1 selects the DISM apply and mode 0 the wimlib-imagex apply, as the paired runs below use
  // them.
  void setDismMode(int mode) { system.profileValues[kIni] = mode; }
  // Every call of the page function `name`, in order.
  std::vector<RecordedCall> callsOf(const std::string& name) const {
    std::vector<RecordedCall> found;
    for (const auto& call : notifier.calls()) {
      if (call.name == name) found.push_back(call);
    }
    return found;
  }
  // The runner that was sent a line holding `text`; null when none was.
  const ConsoleRun* runSending(const std::string& text) const {
    // Runners are searched in start order, so the first runner that sent the text is the one
    // returned.
    for (std::size_t i = 0; i < console.runCount(); ++i) {
      for (const auto& line : console.run(i).sentLines()) {
        if (line.find(text) != std::string::npos) return &console.run(i);
      }
    }
    return nullptr;
  }
  // The calls of the page functions the Windows To Go job's own protocol
  // names, without the job's words beside them (JobStep, JobRate, ...).
  std::vector<RecordedCall> protocolCalls() const {
    std::vector<RecordedCall> found;
    for (const auto& call : notifier.calls()) {
      // rfind from position 0 is a prefix test: any name starting with "Job" is left out.
      if (call.name.rfind("Job", 0) != 0) found.push_back(call);
    }
    return found;
  }
  // The user presses Stop as soon as the page has shown `call`.
  void stopAfterNotification(const RecordedCall& call) { stopper.stopOn = call; }

  // Records every call, and sets the stop request on the one it waits for.
  struct StopButton final : Notifier {
    StopButton(RecordingNotifier& record, StopRequests& stops) : record(record), stops(stops) {}
    // The call is recorded before the check, so the call that triggers Stop is itself in the
    // record. The request is set before callScript returns, so the job sees it at its next check.
    ScriptValue callScript(const std::string& name, const std::vector<ScriptValue>& arguments) override {
      record.callScript(name, arguments);
      if (stopOn && *stopOn == RecordedCall{name, arguments}) stops.requestJobStop();
      return {};
    }
    RecordingNotifier& record;
    StopRequests& stops;
    std::optional<RecordedCall> stopOn;
  };

  RecordingNotifier notifier;
  StopRequests stops;
  DiskList disks;
  InstallSource source;
  ScriptedConsole console;
  ManualClock clock;
  FakeWinToGoSystem system;
  FakeBootStoreSystem bootStore;
  std::wstring sourceRoot = L"D:\\";
  // Declared after notifier and stops, which it holds references to, so those two are constructed
  // first.
  StopButton stopper{notifier, stops};
  // Points at stopper by default; a test can swap in its own notifier before run().
  Notifier* page = &stopper;
};

TEST(WinToGoJobTest, AWholeJobSendsTheProgressSequenceAndSucceeds) {
  // The same expectations run for both apply tools.
  for (const bool dism : {false, true}) {
    SCOPED_TRACE(dism ? "DISM" : "wimlib-imagex");
    JobRig rig;
    testing::scriptWholeJob(rig.console, dism);
    rig.setDismMode(dism ? 1 : 0);
    rig.run();

    // The first two reports are the same in both modes; only the apply's reports differ.
    std::vector<RecordedCall> expected{proce(1, 1), proce(2, 5)};
    if (dism) {
      expected.insert(expected.end(), {proce(2, 35), proce(2, 80)});  // bars at 40.0 and 100.0
    } else {
      // 50 % creating files, 50 % extracting, 100 % applying metadata.
      expected.insert(expected.end(), {proce(2, 17), proce(2, 42), proce(2, 80)});
    }
    // The boot-file stage reports the same percents for both tools, ending at 100 before result
    // code 0.
    for (int percent : {80, 81, 82, 83, 84, 86, 87, 88, 89, 95, 100}) expected.push_back(proce(3, percent));
    expected.push_back(finish(0));
    EXPECT_EQ(rig.protocolCalls(), expected);

    // Edition position 1 is WIM index 3; E: was the first free letter.
    const std::string apply = dism ? "dism /Apply-Image /ImageFile:\"d:\\sources\\install.wim\" /index:3 "
                                     "/ApplyDir:E:\\ /ScratchDir:D:\\zidScartchDir\\ "
                                   : "\"C:\\Velmora\\wimlib-imagex.exe\" apply \"d:\\sources\\install.wim\" 3 \"E:\"";
    EXPECT_NE(rig.runSending(apply), nullptr);
    // Every runner must be closed by the end, even after a success.
    for (std::size_t i = 0; i < rig.console.runCount(); ++i) EXPECT_TRUE(rig.console.run(i).closed) << "runner " << i;
    // Only the wimlib-imagex run ends a process by name afterwards.
    EXPECT_EQ(rig.system.happened("endProcess wimlib-imagex.exe"), !dism);

    const std::string log = testing::programLogText();
    EXPECT_THAT(log,
                HasSubstr("In ThreadMakeWinToGo wimpath=d:\\sources\\install.wim iSysIndex=1,iDisk=1,iDelWimFlag=0"));
    EXPECT_THAT(log, HasSubstr("----------------Start WinToGo ----------------------"));
    EXPECT_THAT(log, HasSubstr("In ThreadMakeWinToGo start format usb!,scartch=D:\\zidScartchDir\\"));
    EXPECT_THAT(log, HasSubstr(dism ? "dism start" : "wimlib-imagex start"));
    for (const char* line :
         {"copy bootmgr1 finished 1027!", "copy bootx64.efi finished 1060!", "copy bootmgr finished! 1082",
          "start ChangeBCDSystem1! 1094", "change bcd finished! 1109", "change bcd system finish! 1126"}) {
      EXPECT_THAT(log, HasSubstr(line));
    }
    // Both stores are marked under a hive named after the local time, with
    // redirection off around the stage.
    EXPECT_EQ(rig.bootStore.calls,
              (std::vector<std::string>{
                  "disableRedirection", "privileges", "load xsd_20260307_090502 \\\\?\\Harddisk1Partition1\\Boot\\BCD",
                  "set xsd_20260307_090502\\Description System=1", "unload xsd_20260307_090502",
                  "load xsd_20260307_090502 \\\\?\\Harddisk1Partition1\\EFI\\Microsoft\\Boot\\BCD",
                  "set xsd_20260307_090502\\Description System=1", "unload xsd_20260307_090502", "revertRedirection"}));
    EXPECT_TRUE(rig.system.happened(
        "copyFile \\\\?\\Harddisk1Partition1\\Boot\\bootmgr -> \\\\?\\Harddisk1Partition1\\bootmgr"));
    // The boot manager's device is the boot partition of the rebuilt list.
    EXPECT_NE(rig.runSending("/set {bootmgr} device partition=\"\\Device\\HarddiskVolume7\""), nullptr);
    // There are two inventory builds: the fresh one the disk is judged on, and the rebuilt one
    // that names the boot partition.
    EXPECT_EQ(rig.system.inventoryBuilds, 2);
  }
}

TEST(WinToGoJobTest, AWholeJobSaysItsStepsInWordsWithTheFiguresAndASummary) {
  for (const bool dism : {false, true}) {
    SCOPED_TRACE(dism ? "DISM" : "wimlib-imagex");
    JobRig rig;
    testing::scriptWholeJob(rig.console, dism);
    rig.setDismMode(dism ? 1 : 0);
    rig.run();

    // Builds an expected JobStep call; only the apply step names an edition.
    const auto step = [](const wchar_t* name, const wchar_t* edition = L"") {
      return RecordedCall{"JobStep", {ScriptValue::string(name), ScriptValue::string(edition)}};
    };
    EXPECT_EQ(rig.callsOf("JobStep"), (std::vector<RecordedCall>{step(L"disk"), step(L"apply", L"Windows 10 Pro"),
                                                                 step(L"bootfiles"), step(L"bootstores")}));
    // The apply's figures: bytes from wimlib-imagex's own sizes; DISM's
    // percent of an image a capture handed over gives no byte counts.
    const auto rates = rig.callsOf("JobRate");
    ASSERT_FALSE(rates.empty());
    // wimlib-imagex reports bytes, here 20971520 (20 × 1048576) done of 20971520. DISM reports a
    // percent only, so both figures are empty strings.
    EXPECT_EQ(rates.back().arguments[0], ScriptValue::string(dism ? L"" : L"20971520"));
    EXPECT_EQ(rates.back().arguments[1], ScriptValue::string(dism ? L"" : L"20971520"));
    // The scripted run never triggers JobSlowDisk.
    EXPECT_TRUE(rig.callsOf("JobSlowDisk").empty());

    // The summary comes right before the result, with what the apply wrote.
    const auto calls = rig.notifier.calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.back(), finish(0));
    // The summary must be exactly the next-to-last call, right before the result.
    const RecordedCall& summary = calls[calls.size() - 2];
    ASSERT_EQ(summary.name, "JobSummary");
    // The second argument is the bytes written, as a string: "0" under DISM. The first argument is
    // only required to be positive.
    EXPECT_EQ(summary.arguments[1], ScriptValue::string(dism ? L"0" : L"20971520"));
    EXPECT_GT(summary.arguments[0].intOr(-1), 0);
  }
}

TEST(WinToGoJobTest, AFailedJobHasNoSummary) {
  JobRig rig;
  testing::scriptWholeJob(rig.console, false);
  // Stop is pressed at (2,42), inside the wimlib-imagex apply. The stop acknowledgement is then
  // the very last page call, and no summary is sent.
  rig.stopAfterNotification(proce(2, 42));
  rig.run();
  EXPECT_EQ(rig.notifier.calls().back(), stopDone());
  EXPECT_TRUE(rig.callsOf("JobSummary").empty());
}

TEST(WinToGoJobTest, AfterACaptureTheProgressContinuesFromForty) {
  JobRig rig;
  testing::scriptWholeJob(rig.console, true);
  rig.setDismMode(1);
  // Edition position 0, disk 1, delete flag 1.
  rig.run({testing::kScenarioImage, L"0", L"1", L"1"});
  const auto progress = rig.callsOf("MakeWinToGoProce");
  ASSERT_GE(progress.size(), 5u);
  // With the delete flag set, each percent p becomes 40 + p × 60 / 100, truncated. A percent of 1
  // gives 40, 5 gives 43, 80 gives 88 and 95 gives 97, while the final 100 is sent as is.
  EXPECT_EQ(progress[0], proce(1, 40));
  EXPECT_EQ(progress[1], proce(2, 43));
  EXPECT_EQ(progress[4], proce(3, 88));                    // 80 scaled
  EXPECT_EQ(progress[progress.size() - 2], proce(3, 97));  // 95 scaled
  EXPECT_EQ(progress.back(), proce(3, 100));               // never scaled
  EXPECT_EQ(rig.callsOf("MakeWinToGoFinish"), std::vector<RecordedCall>{finish(0)});
  // The captured image goes after the success; edition position 0 is index 1.
  EXPECT_TRUE(rig.system.happened("delete d:\\sources\\install.wim"));
  EXPECT_NE(rig.runSending("/index:1 "), nullptr);
}

// How each exit is reached, and what it must leave behind.
struct ExitCase {
  const char* name;
  int dismMode;
  // Prepares the rig for this exit; it runs after setDismMode and before run().
  std::function<void(JobRig&)> arrange;
  int code;
  std::vector<std::string> logLines;
  bool imageDeleted;  // the delete-image flag is set in every case
  // Whether the scratch directory chosen for the apply was emptied.
  bool scratchEmptied;
  bool logCopied;  // onto the source system
  // Whether LoadingStopWin 0 was sent, once.
  bool stopAcknowledged;
};

std::vector<ExitCase> exitCases() {
  // Scripts a full run and presses Stop at one notification, so the job's own checkpoints decide
  // where it ends.
  const auto stopAfter = [](bool dism, RecordedCall call) {
    return [dism, call](JobRig& rig) {
      testing::scriptWholeJob(rig.console, dism);
      rig.stopAfterNotification(call);
    };
  };
  // Scripts the runs only up to the apply, leaving each case to script the apply's answer itself.
  const auto upToTheApply = [](JobRig& rig) {
    testing::scriptCommandInterpreter(rig.console);
    testing::scriptDiskpart(rig.console);
  };
  // Scaled at 60: the apply's 35 is 61, the boot files' 84 is 90, 88 is 92.
  return {
      {"E1 a disk one byte under 200 MiB, with a stop pending",
       1,
       [](JobRig& rig) {
         // One byte below the minimum: the logged 209715199 is kMinimumDiskBytes - 1.
         rig.system.inventory[1].size = kMinimumDiskBytes - 1;
         // The pending stop is acknowledged, yet the exit code stays the size error.
         rig.stops.requestJobStop();
       },
       kFinishDiskTooSmall,
       {"In ThreadMakeWinToGo disk size is to small,209715199"},
       true,
       false,
       true,
       true},
      {"E1 a disk that is not listed",
       0,
       [](JobRig& rig) { rig.system.inventory.pop_back(); },
       kFinishDiskTooSmall,
       {"In ThreadMakeWinToGo disk size is to small,0"},
       true,
       false,
       false,
       false},
      {"E2 a fixed disk, with a stop pending",
       0,
       [](JobRig& rig) {
         // An empty HotplugInfo makes the disk fixed, which gives the cannot-find code rather than
         // the size code.
         rig.system.inventory[1].hotplug = HotplugInfo{};
         rig.stops.requestJobStop();
       },
       kFinishDiskCannotFind,
       {"In ThreadMakeWinToGo disk size is not removeable"},
       true,
       false,
       false,
       true},
      {"E3 diskpart never answers",
       1,
       [](JobRig& rig) { testing::scriptCommandInterpreter(rig.console); },
       kFinishFormatFail,
       {"In ThreadMakeWinToGo format usb outtime: ", "In ThreadMakeWinToGo format usb error: 1",
        "In ThreadMakeWinToGo format usb error"},
       true,
       false,
       true,
       false},
      {"E4 stopped during the format", 1, stopAfter(true, proce(1, 40)), kFinishUseStop, {}, false, false, true, true},
      {"E5 stopped during a DISM apply",
       1,
       stopAfter(true, proce(2, 61)),
       kFinishUseStop,
       {"wintogo stop..."},
       false,
       true,
       true,
       true},
      {"E6 stopped during a wimlib-imagex apply",
       0,
       stopAfter(false, proce(2, 50)),
       kFinishUseStop,
       {},
       false,
       false,
       false,
       true},
      {"E8 the DISM apply fails",
       1,
       [upToTheApply](JobRig& rig) {
         upToTheApply(rig);
         // The DISM answer carries an error number and message, and the job ends with the burn
         // failure code.
         rig.console.after(
             "dism /Apply-Image",
             {"Applying image", testing::cmdAnswer("Error: 1117\r\n\r\nThe request could not be performed.")});
       },
       kFinishBurnFail,
       {"apply Failed...", "end time", "In ThreadMakeWinToGo applyimage loop end"},
       true,
       true,
       true,
       false},
      {"E8 the wimlib-imagex apply fails",
       0,
       [upToTheApply](JobRig& rig) {
         upToTheApply(rig);
         // An error line from wimlib-imagex also ends as a burn failure, but with nothing emptied
         // and no log copied.
         rig.console.after("wimlib-imagex.exe\" apply",
                           {testing::cmdAnswer("ERROR: Exiting with error code 47:\r\n       Failed to write data.")});
       },
       kFinishBurnFail,
       {"apply Failed..."},
       true,
       false,
       false,
       false},
      {"E9 stopped after the BIOS boot files",
       1,
       stopAfter(true, proce(3, 90)),
       kFinishUseStop,
       {"copy bootmgr1 finished 1027!"},
       false,
       true,
       true,
       true},
      {"E10 stopped after the UEFI boot files",
       0,
       stopAfter(false, proce(3, 92)),
       kFinishUseStop,
       {"copy bootx64.efi finished 1060!"},
       false,
       false,
       true,
       true},
      {"E12 no identifiers from bcdedit",
       0,
       [upToTheApply](JobRig& rig) {
         upToTheApply(rig);
         testing::scriptWimlibApply(rig.console);
         // bcdedit reports success but gives no identifiers, which ends the job as a BCD change
         // failure.
         rig.console.after("bcdedit", {testing::cmdAnswer("The operation completed successfully.")});
       },
       kFinishChangeBcdFail,
       {"change bcd system finish! 1126"},
       false,
       false,
       true,
       false},
      {"E12 a store that cannot be loaded as a hive",
       0,
       [](JobRig& rig) {
         testing::scriptWholeJob(rig.console, false);
         // A load result of 1017 stops the first store from loading as a hive, so the system flag
         // is never set.
         rig.bootStore.loadResult = 1017;
       },
       kFinishChangeSysflagFail,
       {"change mbr bcd system flag error!"},
       false,
       false,
       true,
       false},
      {"E13 success",
       1,
       [](JobRig& rig) { testing::scriptWholeJob(rig.console, true); },
       kFinishSuccess,
       {"change bcd system finish! 1126"},
       true,
       false,
       false,
       false},
  };
}

TEST(WinToGoJobTest, EveryExitSendsItsCodeAndLeavesWhatItShould) {
  for (const ExitCase& exit : exitCases()) {
    SCOPED_TRACE(exit.name);
    JobRig rig;
    rig.setDismMode(exit.dismMode);
    exit.arrange(rig);
    // Every case runs with delete flag 1, so imageDeleted shows whether the exit reached the
    // deletion.
    rig.run({testing::kScenarioImage, L"1", L"1", L"1"});

    EXPECT_EQ(rig.callsOf("MakeWinToGoFinish"), std::vector<RecordedCall>{finish(exit.code)});
    const std::string log = testing::programLogText();
    for (const auto& line : exit.logLines) EXPECT_THAT(log, HasSubstr(line));
    EXPECT_EQ(rig.system.happened("delete d:\\sources\\install.wim"), exit.imageDeleted);
    EXPECT_EQ(rig.system.happened("empty D:\\zidScartchDir\\"), exit.scratchEmptied);
    // The log's destination path has a different form in each mode, so each case looks for its
    // own.
    const std::string copy =
        exit.dismMode ? "copyLog D:\\\\ProgramData\\Velmora\\" : "copyLog \\ProgramData\\Velmora\\";
    EXPECT_EQ(rig.system.happened(copy), exit.logCopied);
    EXPECT_EQ(rig.callsOf("LoadingStopWin"),
              exit.stopAcknowledged ? std::vector<RecordedCall>{stopDone()} : std::vector<RecordedCall>{});
    // Whatever the exit, no stop request is left pending.
    EXPECT_FALSE(rig.stops.jobStopRequested());
    // No progress after the result.
    const auto calls = rig.notifier.calls();
    // Once the result has gone out, no later progress report may follow it.
    bool finished = false;
    for (const auto& call : calls) {
      EXPECT_FALSE(finished && call.name == "MakeWinToGoProce");
      finished = finished || call.name == "MakeWinToGoFinish";
    }
  }
}

TEST(WinToGoJobTest, AStopWhileTheUefiStoreIsBuiltEndsBeforeItIsMarked) {
  JobRig rig;
  testing::scriptWholeJob(rig.console, false);
  // Runners: diskpart, the apply, the BIOS store, the UEFI store.
  rig.clock.onSleep = [&rig] {
    if (rig.console.runCount() == 4) rig.stops.requestJobStop();
  };
  rig.run();
  EXPECT_EQ(rig.callsOf("MakeWinToGoFinish"), std::vector<RecordedCall>{finish(kFinishUseStop)});
  EXPECT_EQ(rig.callsOf("LoadingStopWin"), std::vector<RecordedCall>{stopDone()});
  EXPECT_THAT(testing::programLogText(), HasSubstr("change bcd finished! 1109"));
  EXPECT_THAT(testing::programLogText(), Not(HasSubstr("change bcd system finish! 1126")));
  // The log is still copied on this stop.
  EXPECT_TRUE(rig.system.happened("copyLog \\ProgramData\\Velmora\\"));
  // Only the BIOS store was marked; redirection is switched back all the same.
  EXPECT_EQ(rig.bootStore.calls.back(), "revertRedirection");
  // Exactly one hive unload happened, so only one store was marked.
  EXPECT_EQ(std::count(rig.bootStore.calls.begin(), rig.bootStore.calls.end(), "unload xsd_20260307_090502"), 1);
}

// A notifier that looks at the apply's runner when the result goes out.
class ResultWatch final : public Notifier {
 public:
  explicit ResultWatch(JobRig& rig) : m_rig(rig) {}
  // Reads the apply runner's treeEnded at the moment the result is sent, then hands the call to
  // the rig's stopper so recording and Stop still work.
  ScriptValue callScript(const std::string& name, const std::vector<ScriptValue>& arguments) override {
    if (name == "MakeWinToGoFinish") {
      const ConsoleRun* apply = m_rig.runSending("wimlib-imagex.exe\" apply");
      // Stays false when the apply never ran.
      toolEndedBeforeResult = apply && apply->treeEnded;
    }
    return m_rig.stopper.callScript(name, arguments);
  }
  bool toolEndedBeforeResult = false;

 private:
  JobRig& m_rig;
};

TEST(WinToGoJobTest, AStopDuringTheApplyEndsTheToolBeforeTheResult) {
  JobRig rig;
  ResultWatch watch(rig);
  rig.page = &watch;
  testing::scriptWholeJob(rig.console, false);
  rig.stopAfterNotification(proce(2, 17));
  rig.run();
  EXPECT_EQ(rig.callsOf("MakeWinToGoFinish"), std::vector<RecordedCall>{finish(kFinishUseStop)});
  // The apply's process tree was ended before the page saw the result, not after it.
  EXPECT_TRUE(watch.toolEndedBeforeResult);
  EXPECT_TRUE(rig.runSending("wimlib-imagex.exe\" apply")->closed);
  // No progress is reported beyond the point of the stop.
  EXPECT_EQ(rig.callsOf("MakeWinToGoProce").back(), proce(2, 17));
}

TEST(WinToGoJobTest, AStopDuringTheFormatEndsDiskpartAndNoApplyStarts) {
  JobRig rig;
  testing::scriptWholeJob(rig.console, false);
  rig.stopAfterNotification(proce(1, 1));
  rig.run();
  EXPECT_EQ(rig.callsOf("MakeWinToGoFinish"), std::vector<RecordedCall>{finish(kFinishUseStop)});
  // Only diskpart ran, and ending it is not logged as a format error.
  EXPECT_EQ(rig.console.runCount(), 1u);
  EXPECT_TRUE(rig.console.run(0).treeEnded);
  EXPECT_THAT(testing::programLogText(), Not(HasSubstr("format usb error")));
}

TEST(WinToGoJobTest, ADiskThatHoldsTheSystemIsRefusedBeforeDiskpart) {
  JobRig rig;
  testing::scriptWholeJob(rig.console, false);
  // Disk 1, the target, is in the protected set, so it is refused before any runner starts.
  rig.system.protectedDiskSet = {0, 1};
  rig.run();
  EXPECT_EQ(rig.callsOf("MakeWinToGoFinish"), std::vector<RecordedCall>{finish(kFinishDiskCannotFind)});
  EXPECT_EQ(rig.console.runCount(), 0u);
}

TEST(WinToGoJobTest, TheDiskIsJudgedOnAFreshInventory) {
  JobRig rig;
  testing::scriptWholeJob(rig.console, false);
  // The page's list still shows the stick as disk 1; on the machine disk 1
  // is now a fixed disk.
  rig.disks.disks = rig.system.inventory;
  // Only the machine changes, after the page's copy was taken, so the job must rebuild its
  // inventory rather than trust rig.disks.
  rig.system.inventory[1].hotplug = HotplugInfo{};
  rig.run();
  EXPECT_EQ(rig.callsOf("MakeWinToGoFinish"), std::vector<RecordedCall>{finish(kFinishDiskCannotFind)});
  EXPECT_EQ(rig.console.runCount(), 0u);
  // The rebuild replaces the page's list, so the list now shows disk 1 as fixed too.
  EXPECT_EQ(rig.disks.disks[1].hotplug.mediaRemovable, 0);
}

TEST(WinToGoJobTest, AnImageThatCannotBeFoundLeavesTheDiskUntouched) {
  const std::vector<std::pair<const char*, std::function<void(JobRig&)>>> cases{
      {"not in the install list", [](JobRig& rig) { rig.source.replaceImages({}); }},
      {"position outside the editions",
       [](JobRig& rig) {
         rig.source.replaceImages({InstallImage{testing::kScenarioImage, {ImageEdition{1, L"", L"", 0}}}});
       }},
      {"image file gone", [](JobRig& rig) { rig.system.files.clear(); }},
      {"path differs in case",
       [](JobRig& rig) {
         // The lookup does not match a path that differs only in letter case.
         rig.source.replaceImages(
             {InstallImage{L"D:\\sources\\install.wim", {ImageEdition{1, L"", L"", 0}, ImageEdition{2, L"", L"", 0}}}});
       }},
  };
  for (const auto& [name, arrange] : cases) {
    SCOPED_TRACE(name);
    JobRig rig;
    testing::scriptWholeJob(rig.console, false);
    arrange(rig);
    rig.run();
    // The only page call is the burn failure result: no progress and no stop acknowledgement.
    EXPECT_EQ(rig.notifier.calls(), std::vector<RecordedCall>{finish(kFinishBurnFail)});
    EXPECT_EQ(rig.console.runCount(), 0u);
    EXPECT_THAT(testing::programLogText(), HasSubstr("In ThreadMakeWinToGo image lookup failed: "));
  }
}

TEST(WinToGoJobTest, ArgumentsThatAreNoNumbersReadAsZero) {
  JobRig rig;
  // Arguments that are not numbers read as 0, so disk 0 is chosen and then refused at the disk
  // check.
  rig.run({testing::kScenarioImage, L"x", L"disk", L"y"});
  EXPECT_THAT(testing::programLogText(), HasSubstr("iSysIndex=0,iDisk=0,iDelWimFlag=0"));
  // Disk 0 is the protected fixed disk.
  EXPECT_EQ(rig.callsOf("MakeWinToGoFinish"), std::vector<RecordedCall>{finish(kFinishDiskCannotFind)});
}

TEST(ScratchDirectoryTest, TakesTheMountedPartitionWithMostFreeBytesOnAnotherDisk) {
  const auto partition = [](const wchar_t* mount, std::uint64_t freeBytes) {
    PartitionInfo p;
    p.mountPath = mount;
    p.freeBytes = freeBytes;
    return p;
  };
  const auto disk = [](std::uint32_t number, std::vector<PartitionInfo> partitions) {
    DiskInfo d;
    d.deviceNumber.diskNumber = number;
    d.partitions = std::move(partitions);
    return d;
  };
  struct Case {
    const char* name;
    DiskInventory disks;
    std::wstring expected;
  };
  const std::vector<Case> cases{
      {"most free wins",
       {disk(0, {partition(L"C:\\", 5), partition(L"D:\\", 9)}), disk(2, {partition(L"F:\\", 7)})},
       L"D:\\zidScartchDir\\"},
      {"a tie keeps the first",
       {disk(0, {partition(L"C:\\", 9)}), disk(2, {partition(L"F:\\", 9)})},
       L"C:\\zidScartchDir\\"},
      {"the target disk is skipped",
       {disk(0, {partition(L"C:\\", 1)}), disk(1, {partition(L"E:\\", 99)})},
       L"C:\\zidScartchDir\\"},
      {"unmounted and full partitions never",
       {disk(0, {partition(L"", 50), partition(L"C:\\", 0)})},
       L"zidScartchDir\\"},
      {"no other disk", {}, L"zidScartchDir\\"},
  };
  // Target disk 1 is skipped. Among the other disks, a mounted partition with free bytes wins by
  // most free bytes, with the earlier one kept on a tie. When no partition qualifies, the result
  // is the bare relative directory name.
  for (const auto& c : cases) EXPECT_EQ(chooseScratchDirectory(c.disks, 1), c.expected) << c.name;
}

}  // namespace
}  // namespace velmora
