// The PE builder with scripted diskpart and DISM runs and in-memory files:
// a whole run and what it leaves, every MakePeFail code and stop checkpoint,
// the diskpart dialogue of FormatPeDisk and the launcher file.
#include "migration/pe_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "manual_clock.h"
#include "migration/pe_config.h"
#include "migration_fakes.h"
#include "recording_notifier.h"
#include "scripted_console.h"
#include "test_program_log.h"

namespace velmora {
namespace {

using namespace velmora::testing;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A DISM transcript with no "Error" line that ends at the prompt, used to answer a step that
// succeeds.
constexpr char kDismDone[] =
    "Deployment Image Servicing and Management tool\r\nVersion: 10.0.19041.844\r\n\r\n"
    "[==========================100.0%==========================]\r\n"
    "The operation completed successfully.\r\n\r\nC:\\>";
// Answering the mount with this gives code 5 and answering the commit gives 7 or 8, but the
// whole-run test answers the stale-mount discard with it and still succeeds.
constexpr char kDismError[] =
    "Deployment Image Servicing and Management tool\r\nVersion: 10.0.19041.844\r\n\r\n"
    "Error: 0xc1420127\r\n\r\nThe specified image in the specified wim is already mounted.\r\n\r\nC:\\>";
constexpr char kDiskpartPrompt[] = "\r\nDISKPART> ";

// Logs each imaging call in order and hands out the addresses of its two ints as handles, so
// unmount and close can tell which handle came back; any other handle is logged with "?".
class FakeWimImaging final : public WimImaging {
 public:
  bool getMountedImageHandle(const std::wstring& mountPath, Handle& wimHandle, Handle& imageHandle,
                             std::uint32_t& error) override {
    calls.push_back(L"get " + mountPath);
    if (missing) {
      // The rig later sees this 126 printed in hex as 0x7e.
      error = 126;
      return false;
    }
    wimHandle = &wimObject;
    imageHandle = &imageObject;
    return true;
  }
  bool unmountImageHandle(Handle imageHandle, std::uint32_t&) override {
    calls.push_back(imageHandle == &imageObject ? L"unmount image" : L"unmount ?");
    return true;
  }
  void closeHandle(Handle handle) override {
    calls.push_back(handle == &imageObject ? L"close image" : handle == &wimObject ? L"close wim" : L"close ?");
  }
  bool missing = false;
  std::vector<std::wstring> calls;
  int wimObject = 0;
  int imageObject = 0;
};

// The job's world: a described machine, scripted tools, in-memory files.
struct PeBuilderRig {
  PeBuilderRig() {
    // The source image at run()'s default path, and a SysWOW64 folder in the mount folder, which
    // selects the x64 tools.
    files.files[L"E:\\pe\\boot.wim"] = "PE image";
    files.directories.insert(L"D:\\zid_PE\\Windows\\SysWOW64");
  }

  // The usual answers of cmd and diskpart, after any a test added (the
  // first matching rule answers).
  void scriptTools() {
    // run() and format() both call this, and a second call would add every rule again.
    if (m_toolsScripted) return;
    m_toolsScripted = true;
    // The first RESCAN, right after clean, gets silence; the closing RESCAN gets the scan
    // transcript and the prompt. A format is answered in bursts: an empty one, a progress line,
    // then the result and the prompt.
    console.onOpen(L"cmd", {"Microsoft Windows [Version 10.0.19045]\r\n\r\nC:\\>"})
        .after("chcp 437", {"Active code page: 437\r\n\r\nC:\\>"})
        .after("diskpart", {"Microsoft DiskPart version 10.0.19041.964\r\n\r\nOn computer: PC\r\n", kDiskpartPrompt})
        .after("RESCAN", {}, 1)
        .after("format fs=fat32 quick", {"", "   10 percent completed",
                                         "  100 percent completed\r\n\r\nDiskPart successfully formatted the "
                                         "volume.\r\n",
                                         kDiskpartPrompt})
        .after("RESCAN", {"Please wait while DiskPart scans your configuration...",
                          "DiskPart has finished scanning your configuration.\r\n", kDiskpartPrompt});
  }

  PeBuilderServices services() {
    // The inventory callback copies machine at the moment the job asks, so a test changes the
    // disks by editing machine before run().
    return PeBuilderServices{diskList,
                             notifier,
                             stops,
                             console,
                             files,
                             wim,
                             clock,
                             [this](DiskInventory& disks) { disks = machine; },
                             [] { return ProtectedDisks{0}; }};
  }
  void dismAnswers(const char* discard, const char* mount, const char* commit) {
    // Passing null for a step adds no rule, so that step meets whatever a test added itself or no
    // answer at all. The leading empty burst comes before the transcript.
    if (discard) console.after("/discard", {"", discard});
    if (mount) console.after("/Mount-Wim", {"", "Mounting image", mount});
    if (commit) console.after("/commit", {"", "Saving image", commit});
  }
  void run(std::wstring pePath = L"E:\\pe\\boot.wim") {
    // Rules that a test added before this call are matched ahead of the usual ones.
    scriptTools();
    ThreadMakePE(services(), {pePath, targetDisk});
  }
  std::vector<int> progress() const {
    std::vector<int> values;
    for (const auto& call : notifier.calls()) {
      // -999 stands for an argument that does not read as an integer.
      if (call.name == "MakePeProc") values.push_back(call.arguments[0].intOr(-999));
    }
    return values;
  }
  std::vector<int> failures() const {
    std::vector<int> codes;
    for (const auto& call : notifier.calls()) {
      if (call.name == "MakePeFail") codes.push_back(call.arguments[0].intOr(-999));
    }
    return codes;
  }
  // The lines the job's own interpreter (the one that runs DISM) was sent.
  std::vector<std::string> dismLines() const {
    for (std::size_t i = 0; i < console.runCount(); ++i) {
      const auto lines = console.run(i).sentLines();
      for (const auto& line : lines) {
        // The first run that was sent a DISM line; all of its lines are returned, chcp included.
        if (line.find("DISM.exe") != std::string::npos) return lines;
      }
    }
    return {};
  }

  // Disk 1, the default targetDisk, passes every check until a test edits this list.
  DiskInventory machine = describedMachine();
  DiskList diskList;
  RecordingNotifier notifier;
  StopRequests stops;
  ScriptedConsole console;
  FakeMigrationFiles files;
  FakeWimImaging wim;
  ManualClock clock;

  // FormatPeDisk alone, for disk 3.
  int format(std::uint64_t sizeMiB) {
    scriptTools();
    // letter receives the drive letter FormatPeDisk picks, which is 0 until one is chosen.
    return FormatPeDisk(console, files, clock, 3, sizeMiB, letter);
  }
  std::vector<std::string> formatLines() const { return console.run(0).sentLines(); }
  wchar_t letter = 0;
  std::wstring targetDisk = L"1";

 private:
  bool m_toolsScripted = false;
};

class PeBuilderTest : public ::testing::Test, public PeBuilderRig {};

TEST_F(PeBuilderTest, AWholeRunBuildsTheDiskAndCleansUp) {
  // The discard answers with an Error, yet the run succeeds.
  dismAnswers(kDismError, kDismDone, kDismDone);
  std::promise<bool> lockHeld;
  files.onFindLetter = [&] {
    // The disk-list lock is held while diskpart runs.
    lockHeld.set_value(!std::async(std::launch::async, [&] {
                          std::unique_lock<std::mutex> probe(diskList.lock, std::try_to_lock);
                          return probe.owns_lock();
                        }).get());
    return L'F';
  };
  clearProgramLog();
  run();

  // Each value is a separate MakePeProc call, ending at 100 only on success.
  EXPECT_EQ(progress(), (std::vector<int>{3, 10, 15, 27, 50, 56, 58, 60, 75, 85, 90, 95, 100}));
  EXPECT_TRUE(failures().empty());
  EXPECT_TRUE(lockHeld.get_future().get());

  // One interpreter runs diskpart and the other runs DISM; both must be closed.
  ASSERT_EQ(console.runCount(), 2u);
  EXPECT_EQ(console.run(0).commandLine, L"cmd");
  EXPECT_EQ(console.run(0).sentLines(),
            (std::vector<std::string>{"chcp 437", "diskpart", "select disk 1", "clean", "RESCAN", "convert MBR",
                                      "create partition primary", "format fs=fat32 quick", "assign letter=F", "active",
                                      "RESCAN"}));
  EXPECT_TRUE(console.run(0).closed);
  EXPECT_EQ(dismLines(), (std::vector<std::string>{
                             "chcp 437", "DISM.exe /Unmount-Wim /MountDir:\"D:\\zid_PE\" /discard",
                             "DISM.exe /Mount-Wim /WimFile:\"D:\\winpe.wim\" /index:1 /MountDir:\"D:\\zid_PE\"",
                             "DISM.exe /Unmount-Wim /MountDir:\"D:\\zid_PE\" /commit"}));
  EXPECT_TRUE(console.run(1).closed);

  // The image is copied from its path with '/' separators, and the work copy
  // goes onto the USB disk as its boot image.
  EXPECT_THAT(files.copies,
              ElementsAre(std::pair<std::wstring, std::wstring>{L"E:/pe/boot.wim", L"D:\\winpe.wim"},
                          std::pair<std::wstring, std::wstring>{L"D:\\winpe.wim", L"F:\\sources\\boot.wim"}));
  EXPECT_EQ(files.files[L"F:\\sources\\boot.wim"], "PE image");
  // The boot image's path is ensured on the USB disk before the copy.
  EXPECT_THAT(files.ensured, Contains(L"F:\\sources\\boot.wim"));
  // The x64 tools go into the mounted image, and their media folder onto the root of the USB disk.
  EXPECT_THAT(files.treeCopies,
              ElementsAre(std::pair<std::wstring, std::wstring>{L"D:\\Velmora\\x64", L"D:\\zid_PE\\Tools"},
                          std::pair<std::wstring, std::wstring>{L"D:\\Velmora\\x64\\media", L"F:\\"}));
  EXPECT_EQ(files.files[L"D:\\zid_PE\\Windows\\System32\\Winpeshl.ini"],
            "[LaunchApp]\r\nAppPath = %SystemDrive%\\Tools\\Velmora.exe");
  const auto& config = files.profiles[L"D:\\zid_PE\\Tools\\ZAZadedez.ini"].writes;
  // The four keys written by SetConfig.
  EXPECT_EQ(config.size(), 4u);
  EXPECT_TRUE(files.isFile(L"C:\\ProgramData\\Velmora\\WinToGoSystemPath.ini"));

  // Clean-up: the work copy and the mount folder are gone.
  EXPECT_FALSE(files.isFile(L"D:\\winpe.wim"));
  EXPECT_THAT(files.removedTrees, ElementsAre("D:\\zid_PE"));
  // The imaging library is not called in a run whose launcher was written.
  EXPECT_TRUE(wim.calls.empty());
  EXPECT_THAT(programLogText(), HasSubstr("start make pe ,source:E:\\pe\\boot.wim!,iDisk=1"));
  EXPECT_THAT(programLogText(), HasSubstr("End make pe!"));
}

TEST_F(PeBuilderTest, AnImageWithoutSysWow64GetsThe32BitTools) {
  // Without SysWOW64 in the mount folder, the x86 tree is chosen.
  files.directories.clear();
  dismAnswers(kDismDone, kDismDone, kDismDone);
  run();
  EXPECT_THAT(files.treeCopies,
              ElementsAre(std::pair<std::wstring, std::wstring>{L"D:\\Velmora\\x86", L"D:\\zid_PE\\Tools"},
                          std::pair<std::wstring, std::wstring>{L"D:\\Velmora\\x86\\media", L"F:\\"}));
}

struct FailureCase {
  const char* name;
  std::function<void(PeBuilderRig&)> arrange;
  int code;
  // Whether diskpart was sent "clean", meaning the USB disk had already been wiped.
  bool diskTouched;
};

// Each scenario ends with exactly one MakePeFail and never MakePeProc(100).
TEST_F(PeBuilderTest, EveryFailureCodeIsReached) {
  // Adds a one-use silent answer for the command and requests the stop from the clock's sleep hook
  // once any console has been sent that command, so the stop lands while the job is waiting for
  // the answer.
  const auto stopOnSend = [](const char* command) {
    return [command](PeBuilderRig& t) {
      t.console.after(command, {}, 1);  // the stop arrives while this command runs
      t.clock.onSleep = [&t, command] {
        for (std::size_t i = 0; i < t.console.runCount(); ++i) {
          for (const auto& line : t.console.run(i).sentLines()) {
            if (line.find(command) != std::string::npos) t.stops.requestJobStop();
          }
        }
      };
    };
  };
  // Codes: 1 for a stop, 2 for a rejected target, 3 for image or file copies, 4 for formatting, 5
  // for mounting, 6 for the launcher, 7 for a commit that succeeds only on retry, and 8 for two
  // failed commits. The missing image is found before the disk is touched, but the work copy is
  // made only after formatting.
  const std::vector<FailureCase> cases{
      {"disk one byte below 200 MiB", [](auto& t) { t.machine[1].size = kPeMinimumDiskBytes - 1; }, 2, false},
      {"disk not listed", [](auto& t) { t.machine.pop_back(); }, 2, false},
      {"disk not removable", [](auto& t) { t.machine[1].hotplug.mediaRemovable = 0; }, 2, false},
      {"one partition in the whole list", [](auto& t) { t.machine[0].partitions.clear(); }, 2, false},
      {"the system disk, though it reports hot-plug",
       [](auto& t) {
         // Hot-plug is not enough: the disk holding the system partition is rejected with code 2.
         t.machine[0].hotplug.deviceHotplug = 1;
         t.targetDisk = L"0";
       },
       2, false},
      {"PE image missing", [](auto& t) { t.files.files.clear(); }, 3, false},
      {"program folder without a drive letter", [](auto& t) { t.files.folder = L"\\\\server\\share\\Velmora"; }, 3,
       false},
      {"work copy fails", [](auto& t) { t.files.failCopyTo.insert(L"D:\\winpe.wim"); }, 3, true},
      {"boot image copy fails",
       [](auto& t) {
         t.dismAnswers(kDismDone, kDismDone, kDismDone);
         t.files.failCopyTo.insert(L"F:\\sources\\boot.wim");
       },
       3, true},
      {"no free drive letter", [](auto& t) { t.files.freeLetter = 0; }, 4, true},
      {"no diskpart prompt", [](auto& t) { t.console.after("diskpart", {"'diskpart' is not recognized"}); }, 4, false},
      {"not the diskpart prompt", [](auto& t) { t.console.after("diskpart", {"Some tool\r\n\r\nC:\\>"}); }, 4, false},
      {"mount reports Error", [](auto& t) { t.dismAnswers(kDismDone, kDismError, kDismDone); }, 5, true},
      {"DISM stays silent while mounting", [](auto& t) { t.dismAnswers(kDismDone, nullptr, kDismDone); }, 5, true},
      {"DISM is missing: the prompt comes back without an answer",
       [](auto& t) {
         t.dismAnswers(kDismDone, nullptr, kDismDone);
         t.console.after("/Mount-Wim", {"", "C:\\>"});
       },
       5, true},
      {"launcher cannot be written",
       [](auto& t) {
         t.dismAnswers(kDismDone, kDismDone, kDismDone);
         t.files.openFails = true;
       },
       6, true},
      {"launcher fails and the second commit reports Error",
       [](auto& t) {
         t.dismAnswers(kDismDone, kDismDone, kDismError);
         // The second write of the launcher fails; since both commits then fail, the code is 8
         // rather than 6.
         t.files.writableChunks = 1;
       },
       8, true},
      {"commit reports Error, the second commit succeeds",
       [](auto& t) {
         t.dismAnswers(kDismDone, kDismDone, nullptr);
         // The first commit gets one Error answer; the retry is answered with success.
         t.console.after("/commit", {kDismError}, 1).after("/commit", {kDismDone});
       },
       7, true},
      {"both commits report Error", [](auto& t) { t.dismAnswers(kDismDone, kDismDone, kDismError); }, 8, true},
      {"stop before the job starts", [](auto& t) { t.stops.requestJobStop(); }, 1, false},
      {"stop while formatting",
       [](auto& t) {
         t.files.onFindLetter = [&t] {
           t.stops.requestJobStop();
           return L'F';
         };
       },
       1, true},
      {"stop while the image is copied",
       [](auto& t) { t.files.onCopy = [&t](const auto&, const auto&) { t.stops.requestJobStop(); }; }, 1, true},
      {"stop during the stale-mount discard", stopOnSend("/discard"), 1, true},
      {"stop while mounting",
       [stopOnSend](auto& t) {
         t.dismAnswers(kDismDone, nullptr, nullptr);
         stopOnSend("/Mount-Wim")(t);
       },
       1, true},
      {"stop as the mount succeeds",
       [](auto& t) {
         t.dismAnswers(kDismDone, nullptr, kDismDone);
         t.console.after("/Mount-Wim", {kDismDone});
         t.clock.onSleep = [&t] {
           // The sent lines are chcp, the discard and the mount, so the stop comes after the mount
           // has been sent.
           if (t.console.runCount() > 1 && t.console.run(1).sentLines().size() >= 3) t.stops.requestJobStop();
         };
       },
       1, true},
      {"stop while the boot image is copied",
       [](auto& t) {
         t.dismAnswers(kDismDone, kDismDone, kDismDone);
         t.files.onCopy = [&t](const auto&, const std::wstring& to) {
           if (to == L"F:\\sources\\boot.wim") t.stops.requestJobStop();
         };
       },
       1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh rig for each case, so neither rules nor the clock hooks carry over.
    PeBuilderRig t;
    c.arrange(t);
    t.run();
    EXPECT_EQ(t.failures(), std::vector<int>{c.code});
    EXPECT_THAT(t.progress(), Not(Contains(100)));
    bool diskpartRan = false;
    for (std::size_t i = 0; i < t.console.runCount(); ++i) {
      for (const auto& line : t.console.run(i).sentLines()) diskpartRan |= line == "clean";
    }
    EXPECT_EQ(diskpartRan, c.diskTouched);
    // The job clears a stop request it has acted on.
    EXPECT_FALSE(t.stops.jobStopRequested());
    for (std::size_t i = 0; i < t.console.runCount(); ++i) EXPECT_TRUE(t.console.run(i).closed);
  }
}

TEST_F(PeBuilderTest, AFailedLauncherThrowsTheMountedImageAwayThroughTheImagingLibrary) {
  dismAnswers(kDismDone, kDismDone, kDismDone);
  files.openFails = true;
  clearProgramLog();
  run();
  // Order matters: the image handle is unmounted and closed before the wim handle is closed.
  EXPECT_EQ(wim.calls, (std::vector<std::wstring>{L"get D:\\zid_PE", L"unmount image", L"close image", L"close wim"}));
  // DISM is still sent a commit after the library has discarded the image.
  EXPECT_EQ(dismLines().back(), "DISM.exe /Unmount-Wim /MountDir:\"D:\\zid_PE\" /commit");
  EXPECT_THAT(programLogText(), HasSubstr("ADK command error : D:\\zid_PE\\Windows\\System32\\Winpeshl.ini"));
  EXPECT_THAT(files.removedTrees, ElementsAre("D:\\zid_PE"));
  EXPECT_EQ(failures(), std::vector<int>{6});

  // Without the library, getting the handle fails and nothing else is called.
  PeBuilderRig t;
  t.dismAnswers(kDismDone, kDismDone, kDismDone);
  t.files.openFails = true;
  // When the handle cannot be got, the error goes to standard output and nothing is unmounted or
  // closed.
  t.wim.missing = true;
  ::testing::internal::CaptureStdout();
  t.run();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error 0x7e attempting to obtain an image handle.\n");
  EXPECT_EQ(t.wim.calls, std::vector<std::wstring>{L"get D:\\zid_PE"});
  EXPECT_EQ(t.failures(), std::vector<int>{6});
}

TEST_F(PeBuilderTest, TheCheckLinesOfTheTargetAreLogged) {
  clearProgramLog();
  machine[1].size = kPeMinimumDiskBytes - 1;
  run();
  // 200 MiB is 200 × 1048576 = 209715200 bytes, so the size one byte below it is logged as
  // 209715199.
  EXPECT_THAT(programLogText(), HasSubstr("disk size : 209715199 "));

  clearProgramLog();
  // With only the target listed, the whole list holds a single partition and the run is rejected.
  machine = {describedMachine()[1]};
  run();
  EXPECT_THAT(programLogText(), HasSubstr("partition number: 1 "));

  clearProgramLog();
  files.failCopyTo.insert(L"D:\\winpe.wim");
  // The full machine comes back, so only the copy failure decides this run.
  machine = describedMachine();
  run();
  EXPECT_THAT(programLogText(), HasSubstr("copy wim fail:sour:E:/pe/boot.wim ,dir:D:\\winpe.wim ,err: 5  5"));
}

TEST_F(PeBuilderTest, DismThatIsMissingIsGivenUpAtOnceAndSilenceAfterTwentyMinutes) {
  // The mount is met by a bare prompt, and no DISM answer ever comes.
  dismAnswers(kDismDone, nullptr, kDismDone);
  console.after("/Mount-Wim", {"", "C:\\>"});
  run();
  EXPECT_EQ(failures(), std::vector<int>{kMakePeMountFailed});
  // The manual clock shows how long the job waited without any real waiting.
  EXPECT_LT(clock.now(), std::chrono::minutes(1));

  PeBuilderRig silent;
  silent.dismAnswers(kDismDone, nullptr, kDismDone);
  silent.run();
  EXPECT_EQ(silent.failures(), std::vector<int>{kMakePeMountFailed});
  // A silent DISM is waited on for at least twenty minutes of the clock.
  EXPECT_GE(silent.clock.now(), std::chrono::minutes(20));
}

TEST_F(PeBuilderTest, ADiskOfExactly200MiBPasses) {
  // The limit is inclusive: exactly kPeMinimumDiskBytes passes, while one byte less fails with
  // code 2.
  machine[1].size = kPeMinimumDiskBytes;
  dismAnswers(kDismDone, kDismDone, kDismDone);
  run();
  EXPECT_EQ(progress().back(), 100);
}

TEST_F(PeBuilderTest, FormatPeDiskNeverMakesAPartitionLargerThan30720MiB) {
  // Up to 30720 MiB the partition takes the whole disk with no size clause; 30721 is capped to
  // size=30720.
  EXPECT_EQ(format(30720), kFormatPeDone);
  EXPECT_THAT(formatLines(), Contains("create partition primary"));
  EXPECT_EQ(letter, L'F');
  PeBuilderRig other;
  EXPECT_EQ(other.format(30721), kFormatPeDone);
  EXPECT_THAT(other.formatLines(), Contains("create partition primary size=30720"));
  EXPECT_THAT(other.formatLines(), Contains("select disk 3"));
}

TEST(FormatPeDisk, SilenceEndsEachWaitWithItsCode) {
  {
    PeBuilderRig t;
    // One silent answer to the format, with no prompt: the format wait ends with its own code.
    t.console.after("format fs=fat32", {"Formatting"}, 1);
    EXPECT_EQ(t.format(100), kFormatPeFormatSilent);
    EXPECT_EQ(t.letter, L'F');  // stored as soon as it was chosen
    EXPECT_TRUE(t.console.run(0).closed);
  }
  {
    PeBuilderRig t;
    // The second RESCAN says it is scanning but never finishes or shows the prompt.
    t.console.after("RESCAN", {}, 1).after("RESCAN", {"Please wait while DiskPart scans your configuration..."}, 1);
    EXPECT_EQ(t.format(100), kFormatPeRescanUnfinished);
    EXPECT_EQ(t.letter, L'F');
  }
  {
    // Progress lines of a slow format are not counted as quiet polls.
    PeBuilderRig t;
    // Twelve progress bursts before the prompt; each one ends a quiet spell, so the format is not
    // given up.
    Bursts slow(12, "  5 percent completed");
    slow.push_back(kDiskpartPrompt);
    t.console.after("format fs=fat32", slow, 1);
    EXPECT_EQ(t.format(100), kFormatPeDone);
  }
  {
    PeBuilderRig t;
    t.files.freeLetter = 0;
    // Without a letter, the disk has been cleaned but not converted.
    EXPECT_EQ(t.format(100), kFormatPeNoLetter);
    EXPECT_THAT(t.formatLines(), Contains("clean"));
    EXPECT_THAT(t.formatLines(), Not(Contains("convert MBR")));
  }
}

TEST(SetAutoRunInPE, WriteFailuresAreLoggedAndReported) {
  struct Case {
    bool openFails;
    std::size_t writable;
    const char* line;
  };
  for (const Case c :
       {Case{true, 99, "SetAuto RunInPE open fail file:X:\\Windows\\System32\\Winpeshl.ini"},
        Case{false, 0, "SetAuto RunInPE write X:\\Windows\\System32\\Winpeshl.ini fail 1,error : 0x70"},
        Case{false, 1, "SetAuto RunInPE write X:\\Windows\\System32\\Winpeshl.ini fail 2,error : 0x70"}}) {
    FakeMigrationFiles files;
    files.openFails = c.openFails;
    files.writableChunks = c.writable;
    clearProgramLog();
    EXPECT_FALSE(SetAutoRunInPE(files, L"X:\\Windows\\System32\\Winpeshl.ini"));
    EXPECT_THAT(programLogText(), HasSubstr(c.line));
  }
}

}  // namespace
}  // namespace velmora
