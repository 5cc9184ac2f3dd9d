// The capture inside the PE, from the configuration the PE builder wrote to
// the hand-over to the Windows To Go job: which partitions get letters, which
// partition is captured and where to, the DISM progress, every failure code
// and where the log goes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "manual_clock.h"
#include "migration/pe_config.h"
#include "migration/system_capture.h"
#include "migration_fakes.h"
#include "recording_notifier.h"
#include "scripted_console.h"
#include "test_program_log.h"

namespace velmora {
namespace {

using namespace velmora::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The rig's fake profile store is keyed by this path, where the auto-run settings are read.
constexpr wchar_t kConfig[] = L"X:\\Tools\\ZAZadedez.ini";

// Fakes for one capture run. Disk 0 is the internal source with three unlettered partitions: 100
// MiB, 400 GiB with 150 GiB free, and 1 GiB. Disk 1 is the removable USB target, with E: holding
// 29 GiB free and a hidden 34 GiB partition. Disk 2 is F: with 200 GiB free.
struct CaptureRig {
  CaptureRig() {
    files.folder = L"X:\\Tools";
    // The marker goes on D:, the letter the rig gives every partition it letters, so the lettered
    // source partition is where it is found.
    files.files[systemMarkerPath(L"D:\\")] = "";
    auto& config = files.profiles[kConfig].values;
    // The source is named by disk model and partition number, the USB target by model.
    config.writeString(kAutoRunSection, L"Auto", L"1");
    config.writeString(kAutoRunSection, L"sourceDiskType", L"Internal SSD");
    config.writeString(kAutoRunSection, L"sourcePartitionNumber", L"2");
    config.writeString(kAutoRunSection, L"USBDiskType", L"USB Stick");
    // Inside the PE the system partition has no letter until it is given one.
    diskList.disks = {
        describedDisk(
            0, L"Internal SSD", 500 * kGiB, false,
            {describedPartition(0, 1, L"", 100 * 1048576ULL, 0), describedPartition(0, 2, L"", 400 * kGiB, 150 * kGiB),
             describedPartition(0, 3, L"", kGiB, kGiB / 2)}),
        describedDisk(1, L"USB Stick", 64 * kGiB, true,
                      {describedPartition(1, 1, L"E:\\", 30 * kGiB, 29 * kGiB),
                       describedPartition(1, 2, L"", 34 * kGiB, 34 * kGiB)}),
        describedDisk(2, L"Data HDD", 1000 * kGiB, false, {describedPartition(2, 1, L"F:\\", 1000 * kGiB, 200 * kGiB)}),
    };
    // Opening cmd.exe prints a banner and prompt, and "chcp 437" gets its answer; each test adds
    // DISM's replies with dismAnswers.
    console.onOpen(L"cmd.exe", {"Microsoft Windows\r\n\r\nX:\\Tools>"})
        .after("chcp 437", {"Active code page: 437\r\n\r\nX:\\Tools>"});
  }

  // The letter callback records each request and always returns D. The refresh callback copies
  // those letters into diskList under its lock, so partitions show a mount path only after a
  // refresh. The hand-over callback stores the job's arguments.
  CaptureServices services() {
    return CaptureServices{
        diskList,
        notifier,
        stops,
        console,
        files,
        installSource,
        clock,
        [this](std::int64_t disk, std::int64_t partition) {
          assigned.emplace_back(disk, partition);
          lettered[{disk, partition}] = L'D';
          return L'D';
        },
        [this] {
          ++refreshes;
          std::lock_guard<std::mutex> guard(diskList.lock);
          for (auto& disk : diskList.disks) {
            for (auto& partition : disk.partitions) {
              const auto found = lettered.find({disk.deviceNumber.diskNumber, partition.partitionNumber});
              if (found != lettered.end()) partition.mountPath = std::wstring(1, found->second) + L":\\";
            }
          }
        },
        [this](std::vector<std::wstring> arguments) { handedOver.push_back(std::move(arguments)); }};
  }
  // DISM's output bursts are attached to the line that contains /Capture-Image.
  void dismAnswers(Bursts bursts) { console.after("/Capture-Image", std::move(bursts)); }
  void run() { ThreadCaptureSystem(services()); }
  std::vector<int> finishCodes() const {
    std::vector<int> codes;
    for (const auto& call : notifier.calls()) {
      // -999 stands in for a non-integer argument, so a wrong type shows up as a wrong code.
      if (call.name == "GetPartitionWimFinish") codes.push_back(call.arguments[0].intOr(-999));
    }
    return codes;
  }
  std::vector<std::pair<int, int>> progress() const {
    std::vector<std::pair<int, int>> values;
    for (const auto& call : notifier.calls()) {
      if (call.name == "MakeWinToGoProce") {
        values.emplace_back(call.arguments[0].intOr(-999), call.arguments[1].intOr(-999));
      }
    }
    return values;
  }
  void setKey(const wchar_t* key, const wchar_t* value) {
    // Overwrites one auto-run key in the configuration the capture will read.
    files.profiles[kConfig].values.writeString(kAutoRunSection, key, value);
  }

  DiskList diskList;
  RecordingNotifier notifier;
  StopRequests stops;
  ScriptedConsole console;
  FakeMigrationFiles files;
  InstallSource installSource;
  ManualClock clock;
  std::vector<std::pair<std::int64_t, std::int64_t>> assigned;
  // Keyed by (disk, partition); refresh applies these letters, and tests may pre-set entries.
  std::map<std::pair<std::int64_t, std::int64_t>, wchar_t> lettered;
  int refreshes = 0;
  std::vector<std::vector<std::wstring>> handedOver;
};

// The opening and closing brackets of the 25% bar arrive in separate bursts, followed by an empty
// burst, then the 100% bar and the success text with the prompt.
const Bursts kCaptureDone{
    "Deployment Image Servicing and Management tool\r\nVersion: 10.0.19041.844\r\n\r\nSaving image",
    "[=====================  25.0%",
    "                          ]",
    "",
    "[==========================100.0%==========================]",
    "The operation completed successfully.\r\n\r\nX:\\Tools>"};

TEST(SystemCapture, CapturesTheMarkedSystemAndHandsItToTheJob) {
  CaptureRig rig;
  rig.dismAnswers(kCaptureDone);
  rig.run();

  // Hidden partitions over 1 GiB get letters, never those of the USB disk.
  EXPECT_EQ(rig.assigned, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 2}}));
  // The one refresh is what makes D: visible on the lettered partition before the capture starts.
  EXPECT_EQ(rig.refreshes, 1);
  const auto lines = rig.console.run(0).sentLines();
  // The image and scratch folder go to F:, whose 200 GiB free beats the source's 150 GiB; the
  // USB's E: is never a candidate.
  EXPECT_EQ(lines.back(),
            "dism /Capture-Image /ImageFile:F:\\wtmsystem.wim /CaptureDir:D:\\ /Name:ZerEdOvarud "
            "/Description:windows /Bootable /ScratchDir:F:\\zidScartchDir\\");
  EXPECT_THAT(rig.files.ensured, ElementsAre(L"F:\\zidScartchDir\\"));
  // DISM's 25% and 100% appear as 9 and 32, between the opening step at 1 and a closing value of
  // 40 in another phase.
  EXPECT_EQ(rig.progress(), (std::vector<std::pair<int, int>>{{4, 1}, {4, 9}, {4, 32}, {3, 40}}));
  EXPECT_EQ(rig.notifier.calls()[1],
            (RecordedCall{"SetOptionUI", {ScriptValue::integer(0), ScriptValue::symbolFromAnsi("disabled")}}));
  // The page says in words what happens now.
  EXPECT_EQ(rig.notifier.calls()[2],
            (RecordedCall{"JobStep", {ScriptValue::string(L"capture"), ScriptValue::string(L"")}}));
  // A successful capture sends no GetPartitionWimFinish at all.
  EXPECT_TRUE(rig.finishCodes().empty());

  EXPECT_EQ(rig.handedOver, (std::vector<std::vector<std::wstring>>{{L"F:\\wtmsystem.wim", L"0", L"1", L"1"}}));
  EXPECT_EQ(rig.installSource.images(),
            (std::vector<InstallImage>{{L"F:\\wtmsystem.wim", {{1, L"ZerEdOvarud", L"windows", 1048576}}}}));
  // The only write back to the configuration is Dism=1.
  EXPECT_EQ(rig.files.profiles[kConfig].writes, (std::vector<std::pair<std::wstring, std::wstring>>{{L"Dism", L"1"}}));
  EXPECT_TRUE(rig.console.run(0).closed);
  EXPECT_TRUE(rig.files.logCopies.empty());  // the job copies its own log
}

TEST(SystemCapture, TheSourceItselfTakesTheImageWhenItHasTheMostFreeSpace) {
  CaptureRig rig;
  rig.diskList.disks[2].partitions[0].freeBytes = 10 * kGiB;
  rig.dismAnswers(kCaptureDone);
  rig.run();
  ASSERT_EQ(rig.handedOver.size(), 1u);
  EXPECT_EQ(rig.handedOver[0][0], L"D:\\wtmsystem.wim");
}

TEST(SystemCapture, TheUsbDiskIsNeverSearchedNorUsedEvenWithTheMarkerAndTheMostSpace) {
  CaptureRig rig;
  rig.diskList.disks[1].model = L"Internal SSD";  // same model text as the source disk...
  rig.setKey(L"USBDiskType", L"Internal SSD");    // ...and it is the target's model
  rig.files.files[systemMarkerPath(L"E:\\")] = "";
  rig.diskList.disks[1].partitions[0].partitionNumber = 2;
  rig.run();
  EXPECT_TRUE(rig.assigned.empty());
  EXPECT_EQ(rig.finishCodes(), std::vector<int>{kCaptureNothingFound});
}

TEST(SystemCapture, EveryFailureCodeIsReached) {
  struct Case {
    const char* name;
    std::function<void(CaptureRig&)> arrange;
    std::vector<int> codes;
    std::wstring logFolder;  // empty: no copy
    bool imageDeleted;
  };
  // Each case breaks one thing and states the finish codes, the folder the log is copied to, and
  // whether the image is deleted.
  const std::vector<Case> cases{
      {"no marker on the source",
       [](auto& rig) { rig.files.files.clear(); },
       {1},
       L"E:\\ProgramData\\Velmora\\",
       false},
      {"no sourcePartitionNumber in the file",
       [](auto& rig) {
         rig.files.profiles[kConfig].values.values().erase({kAutoRunSection, L"sourcePartitionNumber"});
       },
       {1},
       L"E:\\ProgramData\\Velmora\\",
       false},
      {"no capture volume",
       [](auto& rig) {
         // F: is removed and the source has no free space, while the USB is excluded, so no volume
         // can take the image.
         rig.diskList.disks[2].partitions.clear();
         rig.diskList.disks[0].partitions[1].freeBytes = 0;
       },
       {1},
       L"D:\\ProgramData\\Velmora\\",
       false},
      {"source partition number below 1",
       [](auto& rig) {
         // Both the setting and the disk say partition 0, and the pre-set letter lets refresh give
         // it D:, so the failure is code 3 and not "not found".
         rig.setKey(L"sourcePartitionNumber", L"0");
         rig.diskList.disks[0].partitions[1].partitionNumber = 0;
         rig.lettered[{0, 0}] = L'D';
       },
       {3},
       L"D:\\ProgramData\\Velmora\\",
       false},
      {"DISM reports an error",
       [](auto& rig) {
         rig.dismAnswers({"Saving image", "[==  5.0%  ]", "Error: 112\r\n\r\nThere is not enough space"});
       },
       {9},
       L"D:\\ProgramData\\Velmora\\",
       true},
      {"DISM is missing",
       [](auto& rig) {
         // An empty burst and then the prompt right away, as when the command is not found.
         rig.dismAnswers({"", "X:\\Tools>"});
       },
       {9},
       L"D:\\ProgramData\\Velmora\\",
       true},
      {"DISM goes silent",
       [](auto& rig) { rig.dismAnswers({"Saving image"}); },
       {9},
       L"D:\\ProgramData\\Velmora\\",
       true},
      {"the USB disk is gone after the capture",
       [](auto& rig) {
         rig.dismAnswers(kCaptureDone);
         // The capture succeeds but no disk has this model any more, so codes 9 and then 0 are
         // sent and the image is deleted.
         rig.setKey(L"USBDiskType", L"Gone Stick");
       },
       {9, 0},
       L"D:\\ProgramData\\Velmora\\",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureRig rig;
    c.arrange(rig);
    rig.run();
    EXPECT_EQ(rig.finishCodes(), c.codes);
    EXPECT_TRUE(rig.handedOver.empty());
    EXPECT_EQ(rig.files.logCopies, std::vector<std::wstring>{c.logFolder});
    // Deletion must happen exactly in the cases that mark it.
    EXPECT_EQ(!rig.files.deleted.empty(), c.imageDeleted);
    if (c.imageDeleted) {
      EXPECT_EQ(rig.files.deleted, std::vector<std::wstring>{L"F:\\wtmsystem.wim"});
    }
    // Every console the capture opened must be closed, whichever way the run ends.
    for (std::size_t i = 0; i < rig.console.runCount(); ++i) EXPECT_TRUE(rig.console.run(i).closed);
  }
}

TEST(SystemCapture, AStopIsHonouredOnlyAfterTheCapture) {
  CaptureRig rig;
  rig.dismAnswers(kCaptureDone);
  // Requested before run: the capture still runs to its end (progress reaches {3, 40}), then stops
  // short of the hand-over.
  rig.stops.requestJobStop();
  rig.run();
  EXPECT_TRUE(rig.handedOver.empty());
  EXPECT_EQ(rig.progress().back(), (std::pair<int, int>{3, 40}));
  // The stop flag is cleared, the log is copied to D: and the finished image is kept.
  EXPECT_FALSE(rig.stops.jobStopRequested());
  EXPECT_EQ(rig.notifier.calls().back(), (RecordedCall{"LoadingStopWin", {ScriptValue::integer(0)}}));
  EXPECT_EQ(rig.files.logCopies, std::vector<std::wstring>{L"D:\\ProgramData\\Velmora\\"});
  EXPECT_TRUE(rig.files.deleted.empty());  // the image stays
}

TEST(SystemCapture, WithoutAnyLetteredFolderTheLogIsNotCopiedAnywhere) {
  CaptureRig rig;
  rig.files.files.clear();
  // With no marker and the USB's only letter removed, no lettered folder is left to copy the log
  // into.
  rig.diskList.disks[1].partitions[0].mountPath.clear();
  rig.run();
  EXPECT_EQ(rig.finishCodes(), std::vector<int>{1});
  EXPECT_TRUE(rig.files.logCopies.empty());
}

TEST(CaptureProgress, BarsBetweenBracketsGiveThePercent) {
  // The overall percent runs from 2 at 0% to 32 at 100%.
  EXPECT_EQ(captureProgressPercent(0), 2);
  EXPECT_EQ(captureProgressPercent(100), 32);
  struct Case {
    std::wstring reply;
    int percent;
    std::wstring rest;
  };
  // A complete bracket pair yields its percent and the text is consumed through the closing
  // bracket. Without a closing bracket, or without an opening one before it, the result is -1 and
  // the text is untouched. A stray "]" before "[" is passed over, and a bar with no number gives
  // 0.
  for (const auto& c : {Case{L"Saving image\r\n[====  25.0%====]tail", 25, L"tail"},
                        Case{L"[==========================100.0%==========================]", 100, L""},
                        Case{L"[=====  7.5%", -1, L"[=====  7.5%"}, Case{L"no bar ] here", -1, L"no bar ] here"},
                        Case{L"] [ ==== ]x", 0, L"x"}}) {
    std::wstring reply = c.reply;
    EXPECT_EQ(takeProgressBar(reply), c.percent) << toAnsi(c.reply);
    EXPECT_EQ(reply, c.rest);
  }
}

}  // namespace
}  // namespace velmora
