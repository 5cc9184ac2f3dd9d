/*
 * Tests the table that answers the page's native calls by name and argument count. It also checks
 * the Windows version classing, the Stop request and the rows that only exist once a worker hook
 * is wired. Each CallTableTest builds its table from fixture members that the tests change between
 * calls: a fake system, two in-memory settings files, the stop requests and a recording page
 * notifier. The results show that the table reads these members at each call rather than when it
 * is built. A missing row or a wrong argument count answers std::nullopt.
 */
#include "app/native_call_table.h"

#include <gtest/gtest.h>

#include "app/os_version.h"
#include "app/program_tools.h"
#include "memory_profile_file.h"
#include "migration/download_sources.h"
#include "recording_notifier.h"
#include "test_hooks.h"
#include "test_program_log.h"

namespace velmora {
namespace {

using testing::RecordedCall;

// Answers each system query from public fields that a test can change after the table is built. It
// also records what the table hands to the log, copy and folder calls.
class FakeSystem final : public NativeSystem {
 public:
  NtVersion ntVersion() override { return version; }
  // Is64BitOS answers true for the default value 9 and false for 12.
  unsigned nativeProcessorArchitecture() override { return architecture; }
  std::optional<std::string> programFileVersion() override { return fileVersion; }
  int writeHtmlLog(const std::wstring& text) override {
    htmlLines.push_back(text);
    return 0;
  }
  int copyLogfile(const std::wstring& folder) override {
    copies.push_back(folder);
    return 0;
  }
  // A fixed nonzero answer, so the test can see that OpenLogFilePath passes the system's result
  // through unchanged.
  int openLogFilePath() override { return 2; }
  MachineInfo machineInfo() override { return {L"ada", L"DESK-1", L"WORKGROUP"}; }
  std::wstring programFolder() override { return L"C:\\Tools\\Velmora"; }
  int openFolder(const std::wstring& path) override {
    opened.push_back(path);
    return 0;
  }
  // Only the "*.iso" filter picks a file; any other filter answers an empty path.
  std::wstring selectFile(const std::wstring& filter) override { return filter == L"*.iso" ? L"D:\\w.iso" : L""; }
  // The name and the kind must both match, so a file stands in for a folder (or the reverse) no
  // better than an absent item.
  bool programItemExists(const std::wstring& name, bool folder) override {
    for (const auto& [present, isFolder] : programItems) {
      if (present == name && isFolder == folder) return true;
    }
    return false;
  }

  NtVersion version{10, 0, 19045};
  unsigned architecture = 9;
  std::optional<std::string> fileVersion = std::string("1.2.3.4");
  std::vector<std::wstring> htmlLines;
  std::vector<std::wstring> copies;
  std::vector<std::wstring> opened;
  // By default both file tools are present and neither folder is, which
  // MissingToolsAreNamedAndLogged builds on.
  std::vector<std::pair<std::wstring, bool>> programItems{{L"Console.exe", false}, {L"7z.dll", false}};
};

class CallTableTest : public ::testing::Test {
 protected:
  // Builds a fresh table on each call, passing the fixture members. Later changes to those
  // members, such as system.architecture, show in the answers of a table already built.
  NativeCallTable table(WorkerRows workers = {}) {
    return buildNativeCallTable({system, settings, stops, page, downloadSettings}, std::move(workers));
  }

  FakeSystem system;
  testing::MemoryProfileFile settings;          // ".\config.ini"
  testing::MemoryProfileFile downloadSettings;  // the config.ini beside the program
  StopRequests stops;
  testing::RecordingNotifier page;
};

// Short makers for the two argument kinds the tests pass most often.
ScriptValue text(const wchar_t* value) { return ScriptValue::string(value); }
ScriptValue number(int value) { return ScriptValue::integer(value); }

// Classes are 0 below 6.0, 7, 8 and 10 or 11 for the known versions, and 12 for any unknown pair.
TEST(OsVersion, ClassesEveryVersion) {
  struct Case {
    unsigned major, minor, build;
    int expected;
  };
  // Build 21997 is the first that counts as class 11 under 10.0. 0xF0004A65 keeps its low 16 bits
  // 0x4A65 = 19045, which is below 21997, so it classes as 10.
  const Case cases[] = {
      {5, 1, 2600, 0},
      {5, 2, 3790, 0},
      {6, 0, 6002, 12},
      {6, 1, 7601, 7},
      {6, 2, 9200, 12},
      {6, 3, 9600, 8},
      {10, 0, 19045, 10},
      {10, 0, 21996, 10},
      {10, 0, 21997, 11},
      {10, 0, 22000, 11},
      {10, 1, 19045, 12},
      {7, 0, 0, 12},
      {11, 0, 0, 12},
      // Only the low 16 bits of the build count (the high bits carry flags).
      {10, 0, 0xF0004A65u, 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windowsVersionClass(c.major, c.minor, c.build), c.expected)
        << c.major << "." << c.minor << "." << c.build;
  }
}

// Names are matched case-sensitively, and a row whose argument count differs is treated as absent.
// The failed calls must leave the settings file unwritten.
TEST_F(CallTableTest, MatchesNameAndArgumentCountExactly) {
  const auto calls = table();
  EXPECT_EQ(calls.call("GetLang", {}), text(L"en"));
  EXPECT_EQ(calls.call("GetLang", {text(L"de")}), std::nullopt);
  EXPECT_EQ(calls.call("getlang", {}), std::nullopt);
  EXPECT_EQ(calls.call("SetLang", {}), std::nullopt);
  EXPECT_EQ(calls.call("NoSuchCall", {}), std::nullopt);
  EXPECT_EQ(settings.writes, 0);
}

TEST_F(CallTableTest, AnswersTheRowsThatNeedNoWorker) {
  const auto calls = table();
  // SetLang stores its argument under SETTING/LANG in the current directory's settings, and
  // GetLang reads it back. Before any write, GetLang answers "en".
  EXPECT_EQ(calls.call("SetLang", {text(L"de")}), number(0));
  EXPECT_EQ((settings.values()[{L"SETTING", L"LANG"}]), L"de");
  EXPECT_EQ(calls.call("GetLang", {}), text(L"de"));
  // A value of another type reaches the setting as its text.
  EXPECT_EQ(calls.call("SetLang", {number(7)}), number(0));
  EXPECT_EQ((settings.values()[{L"SETTING", L"LANG"}]), L"7");

  EXPECT_EQ(calls.call("GetOsVersion", {}), number(10));
  EXPECT_EQ(calls.call("Is64BitOS", {}), ScriptValue::boolean(true));
  system.architecture = 12;  // ARM64
  // The architecture is read again at each call, so changing it after the table is built flips the
  // answer.
  EXPECT_EQ(calls.call("Is64BitOS", {}), ScriptValue::boolean(false));

  EXPECT_EQ(calls.call("GetProductVersion", {}), text(L"1.2.3.4"));
  system.fileVersion.reset();
  // With no file version, the row answers false instead of a text.
  EXPECT_EQ(calls.call("GetProductVersion", {}), ScriptValue::boolean(false));

  // InitLogfile answers empty text. WriteHtmlLog and CopyLogfile pass their one argument straight
  // to the system.
  EXPECT_EQ(calls.call("InitLogfile", {}), text(L""));
  EXPECT_EQ(calls.call("WriteHtmlLog", {text(L"from the page")}), number(0));
  EXPECT_EQ(system.htmlLines, std::vector<std::wstring>{L"from the page"});
  EXPECT_EQ(calls.call("CopyLogfile", {text(L"E:\\")}), number(0));
  EXPECT_EQ(system.copies, std::vector<std::wstring>{L"E:\\"});
  EXPECT_EQ(calls.call("OpenLogFilePath", {}), number(2));
}

// The kind matches "download" regardless of case but not as a prefix, so "downloads" and the empty
// kind count as a job stop. Only a job stop tells the page, through LoadingStopWin with 1; both
// kinds return 0.
TEST_F(CallTableTest, StopSetsTheDownloadOrTheJobRequest) {
  struct Case {
    const wchar_t* kind;
    bool download;
  };
  const Case cases[] = {{L"download", true}, {L"Download", true},     {L"DOWNLOAD", true},
                        {L"", false},        {L"auto_pe_run", false}, {L"downloads", false}};
  for (const auto& c : cases) {
    StopRequests requests;
    testing::RecordingNotifier notified;
    EXPECT_EQ(Stop(c.kind, requests, notified), 0);
    EXPECT_EQ(requests.downloadStopRequested(), c.download) << c.kind;
    EXPECT_EQ(requests.jobStopRequested(), !c.download) << c.kind;
    const std::vector<RecordedCall> expected =
        c.download ? std::vector<RecordedCall>{} : std::vector<RecordedCall>{{"LoadingStopWin", {number(1)}}};
    EXPECT_EQ(notified.calls(), expected) << c.kind;
  }
}

// The Stop row acts on the fixture's own stops and page, not on copies.
TEST_F(CallTableTest, StopThroughTheTableUsesTheProgramsRequests) {
  const auto calls = table();
  EXPECT_EQ(calls.call("Stop", {text(L"auto_pe_run")}), number(0));
  EXPECT_TRUE(stops.jobStopRequested());
  EXPECT_EQ(page.calls(), (std::vector<RecordedCall>{{"LoadingStopWin", {number(1)}}}));
}

// SelectFile takes exactly one filter, so calling it with none finds no row.
TEST_F(CallTableTest, RowsForWhatTheBrowserCannotDo) {
  const auto calls = table();
  EXPECT_EQ(calls.call("GetMachineInfo", {}),
            ScriptValue::array({text(L"ada"), text(L"DESK-1"), text(L"WORKGROUP")}));
  EXPECT_EQ(calls.call("GetProgramFolder", {}), text(L"C:\\Tools\\Velmora"));
  EXPECT_EQ(calls.call("OpenFolder", {text(L"C:\\ProgramData\\Velmora")}), number(0));
  EXPECT_EQ(system.opened, std::vector<std::wstring>{L"C:\\ProgramData\\Velmora"});
  EXPECT_EQ(calls.call("SelectFile", {text(L"*.iso")}), text(L"D:\\w.iso"));
  EXPECT_EQ(calls.call("SelectFile", {}), std::nullopt);
}

// The expected list follows the order of the log line: wimlib-imagex.exe and x64 are missing
// because each exists only as the wrong kind. x86 counts as present because it exists as a folder.
TEST_F(CallTableTest, MissingToolsAreNamedAndLogged) {
  // A file where a folder belongs (and the reverse) is as good as missing.
  system.programItems.emplace_back(L"x64", false);
  system.programItems.emplace_back(L"wimlib-imagex.exe", true);
  system.programItems.emplace_back(L"x86", true);
  EXPECT_EQ(table().call("GetMissingTools", {}), ScriptValue::array({text(L"wimlib-imagex.exe"), text(L"x64")}));

  const ProgramItemExists exists = [this](const std::wstring& name, bool folder) {
    return system.programItemExists(name, folder);
  };
  // Each tool gets a present or missing word, and a missing tool also gets the feature it serves.
  EXPECT_EQ(programToolsLogLine(exists),
            "program tools: wimlib-imagex.exe missing (the edition list and the image apply), Console.exe present, "
            "7z.dll present, x64 missing (the 64-bit PE boot disk), x86 present");
}

// The URL comes from the DOWNLOAD section of the settings beside the program: PE64_URL when
// Is64BitOS answers true, PE86_URL otherwise.
TEST_F(CallTableTest, PeDownloadUrlFollowsTheArchitectureAndTheSettingsBesideTheProgram) {
  const auto calls = table();
  downloadSettings.writeString(L"DOWNLOAD", L"PE64_URL", L"https://files.intranet.lan/pe/winpex64.zip");
  downloadSettings.writeString(L"DOWNLOAD", L"PE86_URL", L"https://files.intranet.lan/pe/winpex86.zip");
  // The current directory's file may be the user's: it never names the package.
  settings.writeString(L"DOWNLOAD", L"PE64_URL", L"https://elsewhere.net/pe/winpex64.zip");
  settings.writeString(L"DOWNLOAD", L"PE86_URL", L"https://elsewhere.net/pe/winpex86.zip");
  EXPECT_EQ(calls.call("GetPeDownloadUrl", {}), text(L"https://files.intranet.lan/pe/winpex64.zip"));
  system.architecture = 12;  // ARM64 gets the 32-bit package, as Is64BitOS answers false there
  EXPECT_EQ(calls.call("GetPeDownloadUrl", {}), text(L"https://files.intranet.lan/pe/winpex86.zip"));
}

// Before any setting, the answer is empty text. Setting the mirror.example address leaves it empty
// as well.
TEST_F(CallTableTest, APlaceholderPeDownloadAddressIsNoAddress) {
  const auto calls = table();
  EXPECT_EQ(calls.call("GetPeDownloadUrl", {}), text(L"")) << "the built-in address is a placeholder";
  downloadSettings.writeString(L"DOWNLOAD", L"PE64_URL", L"https://mirror.example/pe/winpex64.zip");
  EXPECT_EQ(calls.call("GetPeDownloadUrl", {}), text(L""));
}

// Without a worker hook, the worker rows are not in the table at all, so their calls answer
// std::nullopt instead of an error code.
TEST_F(CallTableTest, WorkerRowsExistOnlyOnceWired) {
  const auto bare = table();
  EXPECT_EQ(bare.call("MakeWinToGo", {text(L"x"), number(1), number(2)}), std::nullopt);
  EXPECT_EQ(bare.call("PowerOperate", {number(1)}), std::nullopt);

  std::vector<std::vector<std::wstring>> started;
  std::vector<ScriptValue> powerCodes;
  std::wstring source;
  WorkerRows workers;
  workers.makeWinToGo = [&](std::vector<std::wstring> list) {
    started.push_back(std::move(list));
    return 0;
  };
  // The hook's answer is the page's: here the PE builder is refused.
  workers.makePE = [&](std::vector<std::wstring> list) {
    started.push_back(std::move(list));
    return -1;
  };
  workers.getInstallName = [&](const std::wstring& path) {
    source = path;
    return 0;
  };
  workers.getRecoveryPE = [] { return ScriptValue(); };
  workers.powerOperate = [&](const ScriptValue& code) {
    powerCodes.push_back(code);
    return code.isInteger() ? 0 : -4;
  };
  const auto calls = table(std::move(workers));

  // MakeWinToGo turns its three values into four texts, with "0" appended. A text position becomes
  // "0", and a disk that is no integer takes the position: {x, "text", 5} gives {x, 0, 5, 0}, and
  // {x, 3, "text"} gives {x, 3, 3, 0}.
  EXPECT_EQ(calls.call("MakeWinToGo", {text(L"x"), text(L"text"), number(5)}), number(0));
  EXPECT_EQ(calls.call("MakeWinToGo", {text(L"x"), number(3), text(L"text")}), number(0));
  // MakePE's text "1" reaches the hook as "0", and the hook's -1 comes back to the page unchanged.
  EXPECT_EQ(calls.call("MakePE", {text(L"p.wim"), text(L"1")}), number(-1));
  EXPECT_EQ(calls.call("MakeWinToGo", {text(L"x"), number(3)}), std::nullopt);
  EXPECT_EQ(started, (std::vector<std::vector<std::wstring>>{
                         {L"x", L"0", L"5", L"0"}, {L"x", L"3", L"3", L"0"}, {L"p.wim", L"0"}}));

  // The path reaches the hook lower-cased and with forward slashes turned into backslashes.
  EXPECT_EQ(calls.call("GetInstallName", {text(L"E:/Images/A.ISO")}), number(0));
  EXPECT_EQ(source, L"e:\\images\\a.iso");
  EXPECT_EQ(calls.call("GetRecoveryPE", {}), ScriptValue());
  // PowerOperate passes the value on as it is, so the hook sees the text "1", which it refuses
  // with -4.
  EXPECT_EQ(calls.call("PowerOperate", {text(L"1")}), number(-4));
  EXPECT_EQ(calls.call("PowerOperate", {number(2)}), number(0));
  EXPECT_EQ(powerCodes, (std::vector<ScriptValue>{text(L"1"), number(2)}));
  // No DownloadFile hook was wired, so that row stays absent.
  EXPECT_EQ(calls.call("DownloadFile", {text(L"u"), text(L"f")}), std::nullopt);
}

TEST_F(CallTableTest, TestHookStandInsLogWhatTheRealRowsWouldHandOn) {
  WorkerRows workers;
  int realStarts = 0;
  workers.makeWinToGo = [&](std::vector<std::wstring>) { return ++realStarts; };
  workers.powerOperate = [&](const ScriptValue&) { return ++realStarts; };
  workers.getRecoveryPE = [] { return ScriptValue::string(L"C:\\Recovery\\Winre.wim"); };
  std::vector<std::wstring> peArguments;
  workers.makePE = [&](std::vector<std::wstring> arguments) {
    peArguments = std::move(arguments);
    return 0;
  };
  useTestHookRows(workers);
  const auto calls = table(std::move(workers));

  struct Case {
    const char* name;
    std::vector<ScriptValue> arguments;
    const char* logged;
  };
  // The log shows MakeWinToGo's list after the row's own conversion. PowerOperate shows its raw
  // value, with a text in quotes and an integer bare.
  const Case cases[] = {
      {"MakeWinToGo", {text(L"E:\\sources\\install.wim"), number(1), number(5)},
       "test hook: MakeWinToGo [E:\\sources\\install.wim, 1, 5, 0]"},
      // The fallbacks of the real row: a position that is no integer reads
      // as 0, a disk that is none takes the position.
      {"MakeWinToGo", {text(L"x.wim"), text(L"2"), ScriptValue()}, "test hook: MakeWinToGo [x.wim, 0, 0, 0]"},
      {"MakeWinToGo", {text(L"x.wim"), number(3), text(L"7")}, "test hook: MakeWinToGo [x.wim, 3, 3, 0]"},
      {"CheckPEAutoRun", {}, "test hook: CheckPEAutoRun []"},
      {"PowerOperate", {number(1)}, "test hook: PowerOperate [1]"},
      {"PowerOperate", {text(L"1")}, "test hook: PowerOperate [\"1\"]"},
  };
  for (const auto& c : cases) {
    // The log is cleared per case so each search sees only that call's line.
    testing::clearProgramLog();
    EXPECT_EQ(calls.call(c.name, c.arguments), number(0)) << c.logged;
    const std::string log = testing::programLogText();
    EXPECT_NE(log.find(std::string(c.logged) + "\n"), std::string::npos) << log;
  }
  EXPECT_EQ(realStarts, 0) << "no stand-in may reach the real row";
  // Rows the switch does not touch stay as they were: the PE builder is real.
  EXPECT_EQ(calls.call("MakePE", {text(L"D:\\pe\\boot.wim"), number(4)}), number(0));
  EXPECT_EQ(peArguments, (std::vector<std::wstring>{L"D:\\pe\\boot.wim", L"4"}));
  EXPECT_EQ(calls.call("GetRecoveryPE", {}), text(L"C:\\Recovery\\Winre.wim"));
  EXPECT_EQ(calls.call("DownloadFile", {text(L"u"), text(L"f")}), std::nullopt);
  // The added CheckPEAutoRun row takes no arguments, so one argument finds no row.
  EXPECT_EQ(calls.call("CheckPEAutoRun", {number(1)}), std::nullopt);
}

}  // namespace
}  // namespace velmora
