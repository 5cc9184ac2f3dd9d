// The hand-over file and the marker: what SetConfig writes (all four keys or
// nothing), what CheckPEAutoRun tells the page and starts, and which
// partition GetSourcePath finds.
#include "migration/pe_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "migration_fakes.h"
#include "recording_notifier.h"
#include "test_program_log.h"

namespace velmora {
namespace {

using namespace velmora::testing;
using ::testing::HasSubstr;

TEST(SystemRoot, IsTheSystemDirectoryCutBeforeWindows) {
  // Matching is case-insensitive, the root keeps its trailing backslash, and a lower-case drive
  // letter is upper-cased.
  EXPECT_EQ(systemRootOf(L"C:\\Windows\\system32"), L"C:\\");
  EXPECT_EQ(systemRootOf(L"C:\\WINDOWS\\system32"), L"C:\\");
  EXPECT_EQ(systemRootOf(L"x:\\windows\\System32"), L"X:\\");
  // Without a Windows component the root is empty.
  EXPECT_EQ(systemRootOf(L"D:\\System\\system32"), L"");
  EXPECT_EQ(systemMarkerPath(L"C:\\"), L"C:\\ProgramData\\Velmora\\WinToGoSystemPath.ini");
}

TEST(SetConfig, WritesTheFourKeysInOrderAndLeavesTheMarker) {
  FakeMigrationFiles files;
  FakeProfileData data;
  FakeProfile config(data);
  // Disk 1 of the described machine is the USB target; the source's model and partition come from
  // the partition at the system root.
  EXPECT_EQ(SetConfig(describedMachine(), 1, config, files), kSetConfigDone);
  const std::vector<std::pair<std::wstring, std::wstring>> expected{{L"Auto", L"1"},
                                                                    {L"sourceDiskType", L"Internal SSD"},
                                                                    {L"sourcePartitionNumber", L"2"},
                                                                    {L"USBDiskType", L"USB Stick"}};
  EXPECT_EQ(data.writes, expected);
  // The first stored entry is filed under this section name, checked exactly as given.
  EXPECT_EQ(data.values.values().begin()->first.first, L"DerIzEvevav");
  EXPECT_TRUE(files.isFile(L"C:\\ProgramData\\Velmora\\WinToGoSystemPath.ini"));
  // The marker's folder is created first, exactly once.
  EXPECT_EQ(files.createdDirectories, (std::vector<std::wstring>{L"C:\\ProgramData\\Velmora"}));
}

TEST(SetConfig, FailuresReturnTheirCodeAndWriteNothing) {
  struct Case {
    const char* name;
    std::function<void(FakeMigrationFiles&, DiskInventory&)> arrange;
    std::int64_t disk;
    int expected;
  };
  // Each failure is found before the first key is written. The marker is made before the keys, so
  // a marker that cannot be created leaves the profile untouched and reports
  // kSetConfigNoSystemPartition.
  const std::vector<Case> cases{
      {"no WINDOWS in the system directory", [](auto& files, auto&) { files.systemDir = L"C:\\System\\system32"; }, 1,
       kSetConfigNoSystemRoot},
      {"target without a hot-plug flag", [](auto&, auto&) {}, 0, kSetConfigNoUsbDisk},
      {"target not in the list", [](auto&, auto&) {}, 7, kSetConfigNoUsbDisk},
      {"target without a model", [](auto&, auto& disks) { disks[1].model.clear(); }, 1, kSetConfigNoUsbDisk},
      {"no partition at the system root", [](auto& files, auto&) { files.systemDir = L"G:\\Windows\\system32"; }, 1,
       kSetConfigNoSystemPartition},
      {"marker cannot be created", [](auto& files, auto&) { files.createFileError = 5; }, 1,
       kSetConfigNoSystemPartition},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMigrationFiles files;
    DiskInventory disks = describedMachine();
    c.arrange(files, disks);
    FakeProfileData data;
    FakeProfile config(data);
    EXPECT_EQ(SetConfig(disks, c.disk, config, files), c.expected);
    EXPECT_TRUE(data.writes.empty());
  }
}

TEST(SetConfig, LogsWhyTheMarkerFailed) {
  clearProgramLog();
  FakeMigrationFiles files;
  files.createFileError = 5;
  FakeProfileData data;
  FakeProfile config(data);
  SetConfig(describedMachine(), 1, config, files);
  // The error number is written to the log after "error:".
  EXPECT_THAT(programLogText(), HasSubstr("create system path file error: 5 "));
}

TEST(CheckPEAutoRun, TellsThePageAndStartsTheCaptureOnlyWhenAutoIsSet) {
  // The capture starts once for "1" and never for "0", so the count matches autoRun.
  for (const int autoRun : {0, 1}) {
    FakeProfileData data;
    FakeProfile config(data);
    config.writeString(kAutoRunSection, L"Auto", std::to_wstring(autoRun));
    config.writeString(kAutoRunSection, L"sourceDiskType", L"Internal SSD");
    config.writeString(kAutoRunSection, L"sourcePartitionNumber", L"2");
    config.writeString(kAutoRunSection, L"USBDiskType", L"USB Stick");
    RecordingNotifier notifier;
    int captures = 0;
    clearProgramLog();
    CheckPEAutoRun(config, notifier, [&] { ++captures; });
    const std::vector<RecordedCall> expected{
        {"AutoRunInfo",
         {ScriptValue::array({ScriptValue::integer(autoRun), ScriptValue::string(L"Internal SSD"),
                              ScriptValue::integer(2), ScriptValue::string(L"USB Stick")})}}};
    // The page gets one AutoRunInfo call, with the partition number read as an integer.
    EXPECT_EQ(notifier.calls(), expected);
    EXPECT_EQ(captures, autoRun);
    EXPECT_THAT(programLogText(), HasSubstr("CheckPEAutoRun iAuto=" + std::to_string(autoRun) +
                                            " strSourceDiskType=Internal SSD iSourcePartitionNumber=2 "
                                            "strUSBDiskType=USB Stick"));
  }
}

TEST(CheckPEAutoRun, AMissingFileGivesTheDefaults) {
  FakeProfileData data;
  FakeProfile config(data);
  RecordingNotifier notifier;
  bool started = false;
  CheckPEAutoRun(config, notifier, [&] { started = true; });
  ASSERT_EQ(notifier.calls().size(), 1u);
  // With no keys at all, the partition number defaults to -1 and the strings to empty.
  EXPECT_EQ(notifier.calls()[0].arguments[0], ScriptValue::array({ScriptValue::integer(0), ScriptValue::string(L""),
                                                                  ScriptValue::integer(-1), ScriptValue::string(L"")}));
  EXPECT_FALSE(started);
}

TEST(GetSourcePath, TheLaterOfTwoMatchingDisksWins) {
  // Disks 0 and 2 share the model; disk 1's F: has a marker too but the wrong model.
  DiskInventory disks{
      describedDisk(0, L"Same Stick", 16 * kGiB, true, {describedPartition(0, 1, L"E:\\", kGiB, 0)}),
      describedDisk(1, L"Other", 16 * kGiB, true, {describedPartition(1, 1, L"F:\\", kGiB, 0)}),
      describedDisk(2, L"Same Stick", 16 * kGiB, true,
                    {describedPartition(2, 1, L"G:\\", kGiB, 0), describedPartition(2, 2, L"", kGiB, 0)}),
  };
  FakeMigrationFiles files;
  for (const auto* root : {L"E:\\", L"F:\\", L"G:\\"}) files.files[systemMarkerPath(root)] = "";
  FakeProfileData data;
  FakeProfile config(data);
  config.writeString(kAutoRunSection, L"sourceDiskType", L"Same Stick");
  config.writeString(kAutoRunSection, L"sourcePartitionNumber", L"1");
  // Both E: and G: match, and the later disk in the list wins.
  EXPECT_EQ(GetSourcePath(disks, config, files), L"G:\\");

  files.files.erase(systemMarkerPath(L"G:\\"));
  EXPECT_EQ(GetSourcePath(disks, config, files), L"E:\\");
  files.files.erase(systemMarkerPath(L"E:\\"));
  // With only F: left, which has the wrong model, nothing matches.
  EXPECT_EQ(GetSourcePath(disks, config, files), L"");
}

TEST(GetSourcePath, AnUnletteredPartitionNeverMatchesAMarkerOfTheCurrentFolder) {
  DiskInventory disks{describedDisk(0, L"Disk", 16 * kGiB, false, {describedPartition(0, 2, L"", kGiB, 0)})};
  FakeMigrationFiles files;
  // An unlettered partition's root is empty, so a marker path built from it would name a relative
  // file; one is seeded there.
  files.files[systemMarkerPath(L"")] = "";
  FakeProfileData data;
  FakeProfile config(data);
  config.writeString(kAutoRunSection, L"sourceDiskType", L"Disk");
  config.writeString(kAutoRunSection, L"sourcePartitionNumber", L"2");
  // The partition matches on model and number, yet without a letter it is not taken.
  EXPECT_EQ(GetSourcePath(disks, config, files), L"");
}

}  // namespace
}  // namespace velmora
