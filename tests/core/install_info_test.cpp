// The install info worker with scripted tool runs: the route a source takes,
// the extraction and its codes, the edition listing through the command
// interpreter (Wine's, which does not echo, and Windows', which does), and
// how waits that never see their marker end.
#include "image/install_info.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <stdexcept>

#include "image/edition_list.h"
#include "manual_clock.h"
#include "recording_notifier.h"
#include "scripted_console.h"
#include "test_program_log.h"

namespace velmora {
namespace {

using namespace velmora::testing;
using ::testing::HasSubstr;

constexpr wchar_t kProgram[] = L"C:\\Program Files\\Velmora";
constexpr wchar_t kTemp[] = L"C:\\Users\\x\\AppData\\Local\\Temp\\";
// The default extraction folder, which is kTemp plus "zidTempDir". The extractor command line and
// the listed folders are checked against it.
constexpr wchar_t kExtracted[] = L"C:\\Users\\x\\AppData\\Local\\Temp\\zidTempDir";

// Answers the worker's file-system and process calls with fixed folders, sizes looked up in a map,
// and listings taken from a queue. It records every listed folder, deleted path and ended process
// so that tests can compare them afterwards.
class FakeSystem final : public InstallInfoSystem {
 public:
  std::wstring programFolder() override { return kProgram; }
  std::wstring tempPath() override {
    // Lets a test make the worker fail on its own, outside any tool run.
    if (failTempPath) throw std::runtime_error("no temporary path");
    return kTemp;
  }
  std::uint64_t fileSize(const std::wstring& path) override {
    const auto found = sizes.find(path);
    // A path with no entry in sizes reports 0 bytes.
    return found == sizes.end() ? 0 : found->second;
  }
  // Each call gets the next listing: the first is what ClearExtractionFolder
  // finds, the second what the extractor left.
  std::vector<FileEntry> listFilesRecursive(const std::wstring& folder) override {
    listedFolders.push_back(folder);
    // With no queued listing left, the folder looks empty, so a test that sets no listings has
    // nothing to clear and no images.
    if (listings.empty()) return {};
    std::vector<FileEntry> files = listings.front();
    listings.pop_front();
    return files;
  }
  bool deleteFile(const std::wstring& path) override {
    deleted.push_back(path);
    // Records the path and reports success every time, so deletion never stops a run.
    return true;
  }
  // The ISO route ends dism.exe through this call, and the route test checks for that name here.
  void endProcess(const std::wstring& name) override { ended.push_back(name); }

  std::map<std::wstring, std::uint64_t> sizes;
  // Consumed front first, one listing per listFilesRecursive call.
  std::deque<std::vector<FileEntry>> listings;
  std::vector<std::wstring> listedFolders;
  std::vector<std::wstring> deleted;
  std::vector<std::wstring> ended;
  bool failTempPath = false;
};

// Turns each '\n' into "\r\n" so that scripted output has console line endings. For example,
// "a\nb" becomes "a\r\nb".
std::string crlf(std::string_view text) {
  std::string converted;
  for (char c : text) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}

// Debian's wimlib-imagex info on the test image: two editions.
const std::string kInfoTwoEditions = crlf(
    "WIM Information:\n----------------\nPath:           install.wim\nImage Count:    2\n\nAvailable Images:\n"
    "-----------------\nIndex:                  1\nName:                   Windows 10 Pro\n"
    "Description:            Windows 10 Pro\nDirectory Count:        3\nTotal Bytes:            100006\n"
    "WIMBoot compatible:     no\n\nIndex:                  2\nName:                   Windows 10 Home\n"
    "Description:            Windows 10 Home edition\nDirectory Count:        3\n"
    "Total Bytes:            1,234,567\nWIMBoot compatible:     no\n\n");
// A shorter info answer with one edition whose Total Bytes is 42.
const std::string kInfoOneEdition = crlf(
    "WIM Information:\n----------------\nAvailable Images:\n-----------------\nIndex:                  1\n"
    "Name:                   Windows 10 Education\nDescription:            Education\n"
    "Total Bytes:            42\n\n");
// A failing info answer that lacks the success text, so the wait can end only at the next prompt
// or by timing out.
const std::string kCannotOpen = crlf(
    "[ERROR] Can't open \"e:\\sources\\install.wim\" read-only: No such file or directory\n"
    "ERROR: Exiting with error code 47:\n       Failed to open a file.\n");
// The echoed success text followed by a prompt, which is what ends a successful info wait.
const std::string kSucceeded = "operation completed successfully.\r\n\r\nC:\\Users\\x>";
// A prompt with no success text in front of it.
const std::string kPrompt = "\r\nC:\\Users\\x>";

// The extractor's opening output; on its own it leaves the verdict pending.
const std::string kExtractorBanner = crlf(
    "\n7-Zip 26.03 (x64) : Copyright (c) 1999-2026 Igor Pavlov : 2026-09-03\n\nScanning the drive for archives:\n"
    "1 file, 481280 bytes (470 KiB)\n\nExtracting archive: d:\\images\\win.iso\n--\nPath = d:\\images\\win.iso\n"
    "Type = Iso\nPhysical Size = 481280\n\n");
// The summary that turns a pending verdict into done when it follows the banner.
const std::string kExtracted1 = crlf("Everything is Ok\n\nSize:       103776\nCompressed: 481280\n");

// The expected name and description carry leading spaces because the worker passes on part of the
// tool's column padding.
const std::wstring kNameSpaces(18, L' ');
const std::wstring kDescriptionSpaces(12, L' ');

// Builds one expected edition as [index, name, description, bytes]. The bytes are written without
// separators: the tool's "1,234,567" is expected as "1234567".
ScriptValue edition(int index, const std::wstring& name, const std::wstring& description, const wchar_t* bytes) {
  return ScriptValue::array({ScriptValue::integer(index), ScriptValue::string(kNameSpaces + name),
                             ScriptValue::string(kDescriptionSpaces + description), ScriptValue::string(bytes)});
}

const ScriptValue kTwoEditions = ScriptValue::array({
    edition(1, L"Windows 10 Pro", L"Windows 10 Pro", L"100006"),
    edition(2, L"Windows 10 Home", L"Windows 10 Home edition", L"1234567"),
});
const ScriptValue kOneEdition = ScriptValue::array({edition(1, L"Windows 10 Education", L"Education", L"42")});

// Pairs an image path with its editions. A default ScriptValue stands for an image whose listing
// gave nothing.
ScriptValue imageElement(const std::wstring& path, const ScriptValue& editions) {
  return ScriptValue::array({ScriptValue::string(path), editions});
}

// Builds the one InstallFileInfo call the page is expected to get. An empty vector leaves the
// argument as a default ScriptValue, which is the report for an ISO that held no images.
RecordedCall installFileInfo(std::vector<ScriptValue> images) {
  ScriptValue argument;
  for (auto& image : images) argument.append(std::move(image));
  return {"InstallFileInfo", {argument}};
}

RecordedCall findInstallFileFail(int code) { return {"FindInstallFileFail", {ScriptValue::integer(code)}}; }

// The exact line sent to the interpreter. The success text is echoed after "&&", so it appears
// only when the tool itself succeeded.
std::string infoLine(const std::wstring& image) {
  return "\"C:\\Program Files\\Velmora\\wimlib-imagex.exe\" info \"" + toAnsi(image) +
         "\" && echo operation completed successfully.";
}

// Wine's cmd: a banner and its prompt, no echo, "Invalid code page".
void wineCmd(ScriptedConsole& console) {
  // After "chcp 437" no echo of the command comes back, only an empty burst, the code page
  // complaint and a prompt.
  console.onOpen(L"cmd.exe", {"Microsoft Windows 10.0.18362\r\n\r\nC:\\Users\\x>"})
      .after("chcp 437", {"", "Invalid code page", "C:\\Users\\x>"});
}

// Holds one set of fakes per test; services() hands the worker references to them.
struct Fixture {
  ScriptedConsole console;
  FakeSystem system;
  ManualClock clock;
  RecordingNotifier notifier;
  InstallSource source;
  DiskList disks;

  InstallInfoServices services() { return {source, disks, notifier, console, system, clock}; }
  void run(const std::wstring& given) {
    // Clears the log so that log checks see only this run, and stores the path the same way the
    // app does before the worker gets it.
    clearProgramLog();
    InstallInfoThread(services(), normalizeInstallPath(given));
  }
  // The runner that ran the edition listing (the last one made).
  const ConsoleRun& cmd() const { return console.run(console.runCount() - 1); }
};

TEST(InstallInfo, AnImageTakesTheImageRouteAndGetsItsEditions) {
  Fixture f;
  wineCmd(f.console);
  // The answer is keyed on the lower-case, backslashed path, so it matches only if the worker
  // normalized "E:/Sources/Install.WIM".
  f.console.after("info \"e:\\sources\\install.wim\"", {"", kInfoTwoEditions, kSucceeded});
  // An earlier image list; the checks below show that the run replaces it with the one image
  // found.
  f.source.replaceImages({{L"old.wim", {}}});

  f.run(L"E:/Sources/Install.WIM");

  EXPECT_THAT(f.notifier.calls(),
              ::testing::ElementsAre(installFileInfo({imageElement(L"e:\\sources\\install.wim", kTwoEditions)})));
  ASSERT_EQ(f.console.runCount(), 1u);  // no extractor
  EXPECT_EQ(f.cmd().commandLine, L"cmd.exe");
  EXPECT_EQ(f.cmd().sentLines(), (std::vector<std::string>{"chcp 437", infoLine(L"e:\\sources\\install.wim")}));
  // After the listing, the worker asks the interpreter to stop and then closes it.
  EXPECT_TRUE(f.cmd().stopRequested);
  EXPECT_TRUE(f.cmd().closed);
  ASSERT_EQ(f.source.images().size(), 1u);
  EXPECT_EQ(f.source.images()[0].path, L"e:\\sources\\install.wim");
  EXPECT_EQ(f.source.images()[0].editions.size(), 2u);
  EXPECT_TRUE(f.system.ended.empty());
  // An iFind of -1 is the ISO mark of a path with no ".iso", which sends it down the image route.
  EXPECT_THAT(programLogText(), HasSubstr("--------------------Start get install info thread! iFind:-1"));
}

// Windows' cmd echoes each command, which itself holds the success text;
// the echo may come alone or with the output behind it.
TEST(InstallInfo, WindowsEchoOfTheCommandIsNotTakenForItsSuccess) {
  const std::string image = "e:\\sources\\install.wim";
  // The echo is the command line itself, and it contains the success text, so stopping at the echo
  // would report the image before its editions arrived.
  const std::string echo = infoLine(L"e:\\sources\\install.wim") + "\r\n";
  // The same output split three ways: the echo alone, the echo joined to the info, and everything
  // in one burst.
  for (const Bursts& answer : {Bursts{echo, kInfoTwoEditions, kSucceeded}, Bursts{echo + kInfoTwoEditions, kSucceeded},
                               Bursts{echo + kInfoTwoEditions + kSucceeded}}) {
    Fixture f;
    f.console
        .onOpen(L"cmd.exe", {"Microsoft Windows [Version 10.0.19045.3803]\r\n(c) Microsoft Corporation. All rights "
                             "reserved.\r\n\r\nC:\\Users\\x>"})
        .after("chcp 437", {"chcp 437\r\nActive code page: 437\r\n\r\nC:\\Users\\x>"})
        .after("info \"e:\\sources\\install.wim\"", answer);
    f.run(L"e:\\sources\\install.wim");
    EXPECT_THAT(f.notifier.calls(),
                ::testing::ElementsAre(installFileInfo({imageElement(L"e:\\sources\\install.wim", kTwoEditions)})));
  }
}

TEST(InstallInfo, AnIsoIsExtractedAndEachImageListedInListingOrder) {
  Fixture f;
  wineCmd(f.console);
  // The extractor opens, gives its bursts and ends; each image path then gets its own info answer.
  f.console.onOpenThenEnd(L"Console.exe", {"", kExtractorBanner, kExtracted1})
      .after("zidTempDir\\sources\\install.esd", {kInfoOneEdition, kSucceeded})
      .after("zidTempDir\\sources\\INSTALL.WIM", {kInfoTwoEditions, kSucceeded});
  f.system.sizes[L"d:\\images\\win.iso"] = 481280;
  const std::wstring sources = std::wstring(kExtracted) + L"\\sources";
  // The first listing is what an earlier run left and is deleted before extraction. The second is
  // what the extractor left; of it, boot.wim and install.swm are not images and are skipped.
  f.system.listings = {
      {{sources, L"install.wim"}, {std::wstring(kExtracted) + L"\\old", L"left.txt"}},  // from an earlier run
      {{sources, L"install.esd"}, {sources, L"boot.wim"}, {sources, L"INSTALL.WIM"}, {sources, L"install.swm"}},
  };

  f.run(L"D:/Images/Win.ISO");

  EXPECT_THAT(f.notifier.calls(), ::testing::ElementsAre(installFileInfo({
                                      imageElement(sources + L"\\install.esd", kOneEdition),
                                      imageElement(sources + L"\\INSTALL.WIM", kTwoEditions),
                                  })));
  // On the ISO route the worker ends exactly one process, dism.exe.
  EXPECT_EQ(f.system.ended, std::vector<std::wstring>{L"dism.exe"});
  // The same folder is listed twice: once to clear it and once to find the images.
  EXPECT_EQ(f.system.listedFolders, (std::vector<std::wstring>{kExtracted, kExtracted}));
  // Every earlier file is deleted, including one outside sources.
  EXPECT_EQ(f.system.deleted,
            (std::vector<std::wstring>{sources + L"\\install.wim", std::wstring(kExtracted) + L"\\old\\left.txt"}));
  ASSERT_EQ(f.console.runCount(), 2u);
  const ConsoleRun& extractor = f.console.run(0);
  // The extractor line ends in a newline.
  EXPECT_EQ(extractor.commandLine, L"\"C:\\Program Files\\Velmora\\Console.exe\" x \"d:\\images\\win.iso\" -o\"" +
                                       std::wstring(kExtracted) + L"\" -aoa -ir!install.*\n");
  EXPECT_TRUE(extractor.closed);
  // Both images are listed in one interpreter session after a single "chcp 437".
  EXPECT_EQ(f.cmd().sentLines(), (std::vector<std::string>{"chcp 437", infoLine(sources + L"\\install.esd"),
                                                           infoLine(sources + L"\\INSTALL.WIM")}));
  EXPECT_EQ(f.source.images().size(), 2u);
  // The mark is 13 because ".iso" starts at index 13 of "d:\images\win.iso".
  EXPECT_THAT(programLogText(), HasSubstr("iFind:13-"));
}

TEST(InstallInfo, AFolderNamedLikeAnIsoTakesTheIsoRoute) {
  Fixture f;
  wineCmd(f.console);
  // "No files to process" gives code 2.
  f.console.onOpenThenEnd(L"Console.exe", {kExtractorBanner + "No files to process\r\nEverything is Ok"});
  f.run(L"d:\\my.iso.files\\install.wim");
  EXPECT_THAT(f.notifier.calls(), ::testing::ElementsAre(findInstallFileFail(2)));
  ASSERT_EQ(f.console.runCount(), 1u);
  // The ".iso" in a folder name puts the mark at 5, so this install.wim path is handed to the
  // extractor as if it were an ISO.
  EXPECT_THAT(toAnsi(f.console.run(0).commandLine), HasSubstr("x \"d:\\my.iso.files\\install.wim\""));
}

// How each extractor outcome is reported. Codes 2 to 5 end the run with the
// earlier image list untouched and no edition listing.
TEST(InstallInfo, ExtractorOutcomes) {
  struct Case {
    const char* what;
    Bursts output;
    bool ends;  // the extractor ends once its output is taken
    std::vector<RecordedCall> calls;
    const char* logged;
  };
  // An InstallFileInfo call with no images, sent after a "not recognized" outcome.
  const auto empty = installFileInfo({});
  const Case cases[] = {
      {"no install file",
       {kExtractorBanner, "No files to process\r\nEverything is Ok"},
       true,
       {findInstallFileFail(2)},
       "FindInstallFileFail: No files to process \n"},
      {"cannot delete (newer spelling)",
       {kExtractorBanner, "ERROR: Cannot delete output file : The process cannot access the file : install.wim"},
       false,
       {findInstallFileFail(3)},
       "FindInstallFileFail: ERROR: Can not delete output file \n"},
      {"cannot set length (older spelling)",
       {"ERROR: Can not set length for output file : full"},
       false,
       {findInstallFileFail(4)},
       "ERROR: Can not set length for output file \n"},
      {"another error",
       {"Scanning the drive for archives:\r\n\r\nERROR: File not found.\r\nd:\\images\\win.iso"},
       true,
       {findInstallFileFail(5)},
       "ERROR: File not found."},
      {"not recognized, then the images are listed anyway",
       {"'Console.exe' is not recognized as an internal or external command,", "Compressed: 0"},
       true,
       {findInstallFileFail(1), empty},
       "is not recognized"},
      {"a marker early in a burst longer than the kept tail",
       {"ERROR: Cannot delete output file : x : " + std::string(600, 'a') + "\r\nSub items Errors: 1"},
       true,
       {findInstallFileFail(3)},
       "Can not delete output file"},
      {"an extractor that ends without any marker",
       {kExtractorBanner, "Everything is Ok"},
       true,
       {findInstallFileFail(5)},
       "Console.exe ended without a result"},
  };
  for (const Case& c : cases) {
    Fixture f;
    wineCmd(f.console);
    // Extractors that keep running are still closed by the worker, as checked below.
    if (c.ends) {
      f.console.onOpenThenEnd(L"Console.exe", c.output);
    } else {
      f.console.onOpen(L"Console.exe", c.output);
    }
    // An earlier list, used to see whether a failed run leaves it in place.
    f.source.replaceImages({{L"kept.wim", {}}});
    f.run(L"d:\\images\\win.iso");
    EXPECT_EQ(f.notifier.calls(), c.calls) << c.what;
    EXPECT_THAT(programLogText(), HasSubstr(c.logged)) << c.what;
    EXPECT_TRUE(f.console.run(0).closed) << c.what;
    // A failure call last means the run stopped after the extractor: no interpreter was opened and
    // the earlier list is kept.
    if (c.calls.back().name == "FindInstallFileFail") {
      EXPECT_EQ(f.console.runCount(), 1u) << c.what;
      EXPECT_EQ(f.source.images(), (std::vector<InstallImage>{{L"kept.wim", {}}})) << c.what;
    } else {
      EXPECT_TRUE(f.source.images().empty()) << c.what;  // an ISO without images empties the list
    }
  }
}

TEST(InstallInfo, AnExtractorThatCannotStartEndsWithCodeFive) {
  Fixture f;
  f.console.failOpen(L"Console.exe");
  f.run(L"d:\\images\\win.iso");
  // A failed start gives code 5, and the clock stays under five seconds, so the worker does not
  // wait for a process that never started.
  EXPECT_THAT(f.notifier.calls(), ::testing::ElementsAre(findInstallFileFail(5)));
  EXPECT_THAT(programLogText(), HasSubstr("Console.exe could not be started"));
  EXPECT_LT(f.clock.now(), std::chrono::seconds(5));
}

TEST(InstallInfo, ALowTemporaryDriveMovesTheExtractionToTheIsosDrive) {
  Fixture f;
  wineCmd(f.console);
  f.console.onOpenThenEnd(L"Console.exe", {kExtractorBanner + kExtracted1});
  PartitionInfo temporary;
  temporary.mountPath = L"C:\\";
  // C:, the temporary drive, has 4,000,000,000 bytes free against a 5,000,000,000-byte ISO. Free
  // space that does not exceed the ISO's size moves extraction to d:\WinToGoTempDir.
  temporary.freeBytes = 4000000000ULL;
  f.disks.disks = {DiskInfo{}};
  f.disks.disks[0].partitions = {temporary};
  f.system.sizes[L"d:\\images\\win.iso"] = 5000000000ULL;
  f.run(L"d:\\images\\win.iso");
  EXPECT_THAT(toAnsi(f.console.run(0).commandLine), HasSubstr("-o\"d:\\WinToGoTempDir\" "));
  EXPECT_EQ(f.system.listedFolders, (std::vector<std::wstring>{L"d:\\WinToGoTempDir", L"d:\\WinToGoTempDir"}));
  // The log names the folder the extraction moved away from.
  EXPECT_THAT(programLogText(),
              HasSubstr("Insufficient storage space\xA3\xBA" + toAnsi(std::wstring(kExtracted)) + " \n"));
}

// Windows' cmd runs "&&" only after a success, and the tool writes its
// failures as "ERROR:", which is not the failure text looked for: the
// interpreter's next prompt ends that wait. The next image is still listed.
TEST(InstallInfo, AnInfoAnswerWithoutItsMarkerEndsAtTheNextPrompt) {
  Fixture f;
  wineCmd(f.console);
  f.console.onOpenThenEnd(L"Console.exe", {kExtractorBanner + kExtracted1})
      .after("install.esd", {"", kCannotOpen, "", kPrompt})
      .after("install.wim", {"Error: 0xc1420117", kPrompt});
  const std::wstring sources = std::wstring(kExtracted) + L"\\sources";
  // An empty first listing means there is nothing to clear.
  f.system.listings = {{}, {{sources, L"install.esd"}, {sources, L"install.wim"}}};
  f.run(L"d:\\images\\win.iso");
  // Both images are still reported, each with an empty editions value.
  EXPECT_THAT(f.notifier.calls(), ::testing::ElementsAre(installFileInfo({
                                      imageElement(sources + L"\\install.esd", ScriptValue()),
                                      imageElement(sources + L"\\install.wim", ScriptValue()),
                                  })));
  // Under thirty seconds shows the prompt ended each wait, not the five-minute limit.
  EXPECT_LT(f.clock.now(), std::chrono::seconds(30));
}

// A tool that never finishes and says nothing: after five silent minutes the
// image is given up, and the page still hears of it.
TEST(InstallInfo, ASilentInfoCommandIsGivenUpAfterFiveMinutes) {
  Fixture f;
  wineCmd(f.console);
  // No answer is scripted for the info line, so the interpreter stays silent while the manual
  // clock advances.
  f.run(L"e:\\install.wim");
  EXPECT_THAT(f.notifier.calls(),
              ::testing::ElementsAre(installFileInfo({imageElement(L"e:\\install.wim", ScriptValue())})));
  // The give-up point lies between five and six minutes.
  EXPECT_GE(f.clock.now(), std::chrono::minutes(5));
  EXPECT_LT(f.clock.now(), std::chrono::minutes(6));
  EXPECT_THAT(programLogText(), HasSubstr("no answer"));
}

TEST(InstallInfo, AnInterpreterThatCannotStartStillAnswersThePage) {
  Fixture f;
  f.console.failOpen(L"cmd.exe");
  f.run(L"e:\\install.wim");
  // Even without an interpreter the image is reported, with no editions.
  EXPECT_THAT(f.notifier.calls(),
              ::testing::ElementsAre(installFileInfo({imageElement(L"e:\\install.wim", ScriptValue())})));
  EXPECT_THAT(programLogText(), HasSubstr("cmd.exe could not be started"));
  EXPECT_LT(f.clock.now(), std::chrono::seconds(30));
}

TEST(InstallInfo, AFailureOfItsOwnStillEndsTheLoadingOverlay) {
  Fixture f;
  f.system.failTempPath = true;
  f.run(L"d:\\images\\win.iso");
  // The exception from tempPath is caught inside the worker and reported as code 5.
  EXPECT_THAT(f.notifier.calls(), ::testing::ElementsAre(findInstallFileFail(5)));
  EXPECT_THAT(programLogText(), HasSubstr("InstallInfoThread failed: no temporary path"));
}

// A page whose every script call throws, counting how often it was called.
class FailingPage final : public Notifier {
 public:
  ScriptValue callScript(const std::string&, const std::vector<ScriptValue>&) override {
    ++calls;
    throw ScriptError("InstallFileInfo is not a function");
  }
  int calls = 0;
};

TEST(InstallInfo, APageErrorIsLoggedAndEndsTheWorker) {
  Fixture f;
  wineCmd(f.console);
  f.console.after("info", {kInfoOneEdition, kSucceeded});
  FailingPage page;
  clearProgramLog();
  // The worker is called directly so the page can stand in for the recording notifier; the path is
  // given already normalized.
  InstallInfoThread({f.source, f.disks, page, f.console, f.system, f.clock}, L"e:\\install.wim");
  // Exactly one call: the error is not retried.
  EXPECT_EQ(page.calls, 1);
  EXPECT_THAT(programLogText(), HasSubstr("the page failed: InstallFileInfo is not a function"));
  // The interpreter is still closed after the page fails.
  EXPECT_TRUE(f.cmd().closed);
}

}  // namespace
}  // namespace velmora
