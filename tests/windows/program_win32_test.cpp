// Velmora.exe itself, run from copies in folders of its own with --no-view:
// its version resource, its start (log, settings), the engine it needs beside
// it, and the page it serves to a client that speaks the bridge protocol.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/version_info.h"
#include "common/handle_win32.h"
#include "common/paths.h"
#include "common/text.h"
#include "loopback_client_win32.h"
#include "temp_folder_win32.h"
#include "test_http_server.h"
#include "zip_writer.h"

#ifndef VELMORA_VERSION_QUAD
#error "VELMORA_VERSION_QUAD must name the version the program carries"
#endif

namespace velmora {
namespace {

using testing::EventChannel;
using testing::fileExists;
using testing::httpRequest;
using testing::PageAddress;
using testing::readFileBytes;
using testing::TempFolder;
using testing::writeFileBytes;

// The test program is built beside Velmora.exe and VelmoraEngine.dll.
std::wstring builtFile(const wchar_t* name) { return programFolder() + L"\\" + name; }

// A copy of Velmora.exe started in `folder` (also its current directory,
// unless another is given) with --no-view and its standard output on a pipe,
// with a copy of `engine` beside it (none when empty) and `switches` after
// --no-view. Ended when the object goes.
class RunningProgram {
 public:
  // `name`: Velmora.exe, or the test build VelmoraSimulated.exe.
  explicit RunningProgram(const std::wstring& folder, const std::wstring& engine = builtFile(L"VelmoraEngine.dll"),
                          std::wstring currentDirectory = {}, const std::wstring& switches = {},
                          const std::wstring& name = L"Velmora.exe") {
    const std::wstring program = folder + L"\\" + name;
    if (!CopyFileW(builtFile(name.c_str()).c_str(), program.c_str(), FALSE)) return;
    if (!engine.empty() && !CopyFileW(engine.c_str(), (folder + L"\\VelmoraEngine.dll").c_str(), FALSE)) return;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return;
    m_output.reset(readEnd);
    UniqueHandle childOutput(writeEnd);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    std::wstring commandLine = L"\"" + program + L"\" --no-view";
    if (!switches.empty()) commandLine += L" " + switches;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = childOutput.get();
    startup.hStdError = childOutput.get();
    PROCESS_INFORMATION process = {};
    if (currentDirectory.empty()) currentDirectory = folder;
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       currentDirectory.c_str(), &startup, &process)) {
      m_process.reset(process.hProcess);
      UniqueHandle thread(process.hThread);
    }
  }
  ~RunningProgram() {
    if (m_process && WaitForSingleObject(m_process.get(), 0) == WAIT_TIMEOUT) {
      TerminateProcess(m_process.get(), 1);
      WaitForSingleObject(m_process.get(), 10000);
    }
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool started() const { return static_cast<bool>(m_process); }
  DWORD processId() const { return m_process ? GetProcessId(m_process.get()) : 0; }

  // The first line the program printed; empty when none came in time.
  std::string firstLine(int timeoutMilliseconds = 30000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    std::string text;
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      DWORD available = 0;
      if (!PeekNamedPipe(m_output.get(), nullptr, 0, nullptr, &available, nullptr)) break;
      if (available == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      std::string chunk(available, '\0');
      DWORD read = 0;
      if (!ReadFile(m_output.get(), chunk.data(), available, &read, nullptr)) break;
      text.append(chunk.data(), read);
    }
    const auto end = text.find('\n');
    return end == std::string::npos ? std::string() : text.substr(0, end);
  }

  // The exit code once the program ended; empty when it still runs.
  std::optional<DWORD> exitCode(int timeoutMilliseconds = 60000) {
    if (!m_process || WaitForSingleObject(m_process.get(), timeoutMilliseconds) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(m_process.get(), &code);
    return code;
  }

 private:
  UniqueHandle m_process;
  UniqueHandle m_output;
};

// Starts the program and reads its page address.
PageAddress startedPage(RunningProgram& program) {
  EXPECT_TRUE(program.started());
  const std::string line = program.firstLine();
  const auto page = testing::parsePageAddress(line);
  EXPECT_TRUE(page) << "printed: " << line;
  return page.value_or(PageAddress());
}

std::string readLog(const TempFolder& folder) { return readFileBytes(folder / L"log\\ZerEdOvarud.log"); }

// The program started in a temporary folder of its own, with a page
// connected to its channel.
struct ConnectedProgram {
  ConnectedProgram() {
    EXPECT_EQ(channel.open(page), 200);
    session = channel.session();
  }

  testing::HttpResponse call(const std::string& name, const std::string& argumentsJson) {
    return testing::callNative(page, session, name, argumentsJson);
  }

  struct Notification {
    std::string name;       // JSON text, quotes included; empty when none came in time
    std::string arguments;  // JSON text
  };
  // Answers every notification as a page does, until one named in `finals`
  // arrives; returns that one.
  Notification answerUntil(std::initializer_list<const char*> finals, int timeoutMilliseconds = 60000) {
    for (;;) {
      const auto event = channel.next(timeoutMilliseconds);
      if (!event) return {};
      const std::string name = testing::jsonField(event->data, "name");
      testing::replyToPage(page, session, std::stoull(testing::jsonField(event->data, "id")),
                           "\"status\":\"ran\",\"result\":null");
      for (const char* final : finals) {
        if (name == "\"" + std::string(final) + "\"") return {name, testing::jsonField(event->data, "args")};
      }
    }
  }

  TempFolder folder;
  RunningProgram program{folder.path()};
  PageAddress page = startedPage(program);
  EventChannel channel;
  std::string session;
};

TEST(ProgramVersion, ResourceCarriesFileAndProductVersion) {
  const std::string path = toAnsi(builtFile(L"Velmora.exe"));
  EXPECT_EQ(readVersionString("FileVersion", path), std::optional<std::string>(VELMORA_VERSION_QUAD));
  EXPECT_EQ(readVersionString("ProductVersion", path), std::optional<std::string>(VELMORA_VERSION_QUAD));
  EXPECT_EQ(readVersionString("NoSuchKey", path), std::optional<std::string>(""));
  EXPECT_EQ(readVersionString("", path), std::nullopt);
  EXPECT_EQ(readVersionString("FileVersion", path + ".missing"), std::nullopt);
}

TEST(ProgramResources, ManifestAsksForAdministratorAndBothIconGroupsExist) {
  HMODULE image = LoadLibraryExW(builtFile(L"Velmora.exe").c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr);
  auto resourceText = [&](LPCWSTR name, LPCWSTR type) {
    HRSRC found = FindResourceW(image, name, type);
    if (!found) return std::string();
    const void* bytes = LockResource(LoadResource(image, found));
    return bytes ? std::string(static_cast<const char*>(bytes), SizeofResource(image, found)) : std::string();
  };
  const std::string manifest = resourceText(MAKEINTRESOURCEW(1), RT_MANIFEST);
  EXPECT_NE(manifest.find(R"(level="requireAdministrator")"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
  EXPECT_NE(manifest.find("dpiAware"), std::string::npos);
  EXPECT_FALSE(resourceText(L"SCITER-FRAME-ICON", RT_GROUP_ICON).empty());
  EXPECT_FALSE(resourceText(L"SCITER-FRAME-ICON-SMALL", RT_GROUP_ICON).empty());
  FreeLibrary(image);
}

TEST(ProgramStart, WritesTheVersionLineAndRewritesAnOutOfRangeLevel) {
  TempFolder folder;
  writeFileBytes(folder / L"config.ini", "[LOG]\r\nLEVEL=5\r\n");
  RunningProgram program(folder.path());
  startedPage(program);

  EXPECT_EQ(GetPrivateProfileIntW(L"LOG", L"LEVEL", 99, (folder / L"config.ini").c_str()), 2u);
  const std::string log = readLog(folder);
  EXPECT_NE(log.find("] [DEBUG]: log version: " VELMORA_VERSION_QUAD " \n"), std::string::npos) << log;
  EXPECT_NE(log.find("] [DEBUG]: engine: serving on 127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find("] [DEBUG]: the page is served on http://127.0.0.1:"), std::string::npos) << log;
}

TEST(ProgramStart, LevelZeroLeavesAnEmptyLog) {
  TempFolder folder;
  writeFileBytes(folder / L"config.ini", "[LOG]\r\nLEVEL=0\r\n");
  RunningProgram program(folder.path());
  startedPage(program);
  EXPECT_TRUE(fileExists(folder / L"log\\ZerEdOvarud.log"));
  EXPECT_EQ(readLog(folder), "");
}

TEST(ProgramStart, FirstStartCreatesConfigIniWithLevelTwo) {
  TempFolder folder;
  RunningProgram program(folder.path());
  startedPage(program);
  EXPECT_EQ(GetPrivateProfileIntW(L"LOG", L"LEVEL", 99, (folder / L"config.ini").c_str()), 2u);
}

TEST(ProgramStart, WithoutTheEngineBesideItExitsWithMinusOneBeforeAnyWindow) {
  TempFolder folder;
  {
    RunningProgram program(folder.path(), L"");
    EXPECT_EQ(program.exitCode(), std::optional<DWORD>(static_cast<DWORD>(-1)));
  }
  EXPECT_FALSE(fileExists(folder / L"log"));

  // A library of that name without the engine's export is no engine either.
  TempFolder impostor;
  {
    RunningProgram program(impostor.path(), builtFile(L"not-the-engine\\VelmoraEngine.dll"));
    EXPECT_EQ(program.exitCode(), std::optional<DWORD>(static_cast<DWORD>(-1)));
  }
  EXPECT_TRUE(fileExists(impostor / L"VelmoraEngine.dll"));
  EXPECT_FALSE(fileExists(impostor / L"log"));

  // An engine in the current directory is never taken.
  TempFolder elsewhere;
  ASSERT_TRUE(CopyFileW(builtFile(L"VelmoraEngine.dll").c_str(), (elsewhere / L"VelmoraEngine.dll").c_str(), FALSE));
  RunningProgram program(folder.path(), L"", elsewhere.path());
  EXPECT_EQ(program.exitCode(), std::optional<DWORD>(static_cast<DWORD>(-1)));
}

TEST(ProgramPage, ServesItsFilesOnlyWithTheTokenAndFromItsOwnOrigin) {
  TempFolder folder;
  RunningProgram program(folder.path());
  const PageAddress page = startedPage(program);
  const std::string index = page.path("index.html");

  const auto ours = httpRequest(page.port, "GET", index, {"Host: " + page.host});
  EXPECT_EQ(ours.status, 200);
  // The packed page is the one that speaks to the program.
  EXPECT_NE(ours.body.find("<script src=\"~engine/bridge.js\"></script>"), std::string::npos) << ours.body;
  EXPECT_NE(ours.headers.find("Content-Type: text/html"), std::string::npos) << ours.headers;
  const auto script = httpRequest(page.port, "GET", page.path("~engine/bridge.js"), {"Host: " + page.host});
  EXPECT_EQ(script.status, 200);
  EXPECT_NE(script.body.find("EventSource"), std::string::npos);

  EXPECT_EQ(httpRequest(page.port, "GET", "/index.html", {"Host: " + page.host}).status, 403);
  EXPECT_EQ(httpRequest(page.port, "GET", index, {"Host: velmora.example:" + std::to_string(page.port)}).status, 403);
  EXPECT_EQ(httpRequest(page.port, "GET", index, {"Host: " + page.host, "Origin: https://velmora.example"}).status,
            403);
  const std::string log = readLog(folder);
  EXPECT_NE(log.find("page server: refused GET request: missing or wrong token"), std::string::npos) << log;
  EXPECT_NE(log.find("page server: refused GET request: foreign Host \"velmora.example:"), std::string::npos) << log;
  EXPECT_NE(log.find("page server: refused GET request: foreign Origin \"https://velmora.example\""),
            std::string::npos);
  EXPECT_EQ(log.find(page.token), std::string::npos) << "the token must stay out of the log";
}

TEST(ProgramPage, AnswersThePagesCallsAndDeliversWhatWasHeldForIt) {
  TempFolder folder;
  RunningProgram program(folder.path());
  const PageAddress page = startedPage(program);
  EventChannel channel;
  ASSERT_EQ(channel.open(page), 200);
  const std::string session = channel.session();
  ASSERT_FALSE(session.empty());

  // The first USB disk list refresh ran before the page connected; it was
  // held for it. (Wine reports no disks.)
  const auto refresh = channel.next();
  ASSERT_TRUE(refresh);
  EXPECT_EQ(testing::jsonField(refresh->data, "name"), "\"RefreshUDiskInfo\"");
  EXPECT_EQ(testing::jsonField(refresh->data, "args"), "[0]");
  EXPECT_EQ(testing::replyToPage(page, session, std::stoull(testing::jsonField(refresh->data, "id")),
                                 "\"status\":\"ran\",\"result\":null")
                .status,
            204);

  EXPECT_EQ(testing::callNative(page, session, "GetLang", "[]").body, "{\"handled\":true,\"result\":\"en\"}");
  EXPECT_EQ(testing::callNative(page, session, "SetLang", "[\"de\"]").body, "{\"handled\":true,\"result\":0}");
  wchar_t language[16] = {};
  GetPrivateProfileStringW(L"SETTING", L"LANG", L"", language, 16, (folder / L"config.ini").c_str());
  EXPECT_STREQ(language, L"de");
  EXPECT_EQ(testing::callNative(page, session, "GetLang", "[]").body, "{\"handled\":true,\"result\":\"de\"}");
  EXPECT_EQ(testing::callNative(page, session, "GetLang", "[\"x\"]").body, "{\"handled\":false}");
  EXPECT_EQ(testing::callNative(page, session, "GetProductVersion", "[]").body,
            "{\"handled\":true,\"result\":\"" VELMORA_VERSION_QUAD "\"}");
  EXPECT_EQ(testing::callNative(page, session, "Is64BitOS", "[]").body, "{\"handled\":true,\"result\":true}");
  // No disk holds a recovery image here: undefined, not an empty string.
  EXPECT_EQ(testing::callNative(page, session, "GetRecoveryPE", "[]").body, "{\"handled\":true,\"result\":null}");

  // A job stop tells the page at once, from the UI thread, before Stop returns.
  testing::HttpResponse stop;
  std::thread caller([&] { stop = testing::callNative(page, session, "Stop", "[\"\"]"); });
  const auto loading = channel.next();
  ASSERT_TRUE(loading);
  EXPECT_EQ(testing::jsonField(loading->data, "name"), "\"LoadingStopWin\"");
  EXPECT_EQ(testing::jsonField(loading->data, "args"), "[1]");
  testing::replyToPage(page, session, std::stoull(testing::jsonField(loading->data, "id")),
                       "\"status\":\"ran\",\"result\":null");
  caller.join();
  EXPECT_EQ(stop.body, "{\"handled\":true,\"result\":0}");
}

// A JSON string of the text: backslashes and quotes escaped.
std::string jsonText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

TEST(ProgramPage, DownloadFileFetchesUnpacksAndReportsThePackage) {
  testing::TestHttpServer server(testing::ServedFile(
      "/pe/winpex64.zip", testing::zipArchive({{"winpe/", ""}, {"winpe/boot.wim", std::string(50000, 'b')}})));
  ConnectedProgram program;
  const TempFolder& folder = program.folder;

  const std::string downloadFolder = toUtf8(folder / L"DownloadTemp");
  EXPECT_EQ(program.call("DownloadFile", "[" + jsonText(server.url("/pe/winpex64.zip")) + "," + jsonText(downloadFolder) + "]")
                .body,
            "{\"handled\":true,\"result\":0}");
  const auto result = program.answerUntil({"ShowDownWimPath"});
  ASSERT_FALSE(result.name.empty()) << "the download never reported its end";

  std::string image = downloadFolder + "/winpe/boot.wim";
  for (auto& c : image) {
    if (c == '\\') c = '/';
  }
  EXPECT_EQ(result.arguments, "[0,{\"symbol\":" + jsonText(image) + "}]");
  EXPECT_EQ(readFileBytes(folder / L"DownloadTemp\\winpe\\boot.wim"), std::string(50000, 'b'));
  EXPECT_FALSE(fileExists(folder / L"DownloadTemp\\winpex64.zip"));
  EXPECT_NE(readLog(folder).find("----------------PE File Download ----------------------"), std::string::npos);
}

TEST(ProgramPage, MakeWinToGoStartsTheJob) {
  ConnectedProgram program;
  // Wine's machine has no disks: the job finds no disk 1 and ends with code 2
  // before anything is run.
  EXPECT_EQ(program.call("MakeWinToGo", "[\"x.wim\",0,1]").body, "{\"handled\":true,\"result\":0}");
  const auto result = program.answerUntil({"MakeWinToGoFinish"});
  EXPECT_EQ(result.arguments, "[2]");
  const std::string log = readLog(program.folder);
  EXPECT_NE(log.find("In ThreadMakeWinToGo wimpath=x.wim iSysIndex=0,iDisk=1,iDelWimFlag=0"), std::string::npos) << log;
  EXPECT_NE(log.find("In ThreadMakeWinToGo disk size is to small,0"), std::string::npos) << log;
}

// Answers notifications on `channel` as a page does until one named `name`
// comes whose first argument (or that argument's first element) is at least
// `percent`; false when none came in time.
bool answerUntilProgress(ConnectedProgram& program, testing::EventChannel& channel, const std::string& session,
                         const std::string& name, int percent) {
  for (;;) {
    const auto event = channel.next(60000);
    if (!event) return false;
    testing::replyToPage(program.page, session, std::stoull(testing::jsonField(event->data, "id")),
                         "\"status\":\"ran\",\"result\":null");
    if (testing::jsonField(event->data, "name") != "\"" + name + "\"") continue;
    std::string args = testing::jsonField(event->data, "args");
    args.erase(0, args.find_first_of("0123456789"));
    if (!args.empty() && std::atoi(args.c_str()) >= percent) return true;
  }
}

TEST(ProgramJobs, ADownloadOutlivesItsPageAndTheNextPageLearnsItStopsItAndThenTheProgramEnds) {
  // A package that trickles in over about a minute: the job outlives the page.
  testing::ServedFile trickle("/pe/winpex64.zip", std::string(1 << 20, 'z'));
  trickle.pieceSize = 4096;
  trickle.pieceDelayMs = 200;
  testing::TestHttpServer server(trickle);
  ConnectedProgram program;
  const std::string downloadFolder = toUtf8(program.folder / L"DownloadTemp");
  EXPECT_EQ(
      program
          .call("DownloadFile", "[" + jsonText(server.url("/pe/winpex64.zip")) + "," + jsonText(downloadFolder) + "]")
          .body,
      "{\"handled\":true,\"result\":0}");
  ASSERT_TRUE(answerUntilProgress(program, program.channel, program.session, "DownloadPro", 1));

  // One job at a time, whatever the page thinks.
  EXPECT_EQ(program.call("GetInstallName", "[\"E:/sources/install.wim\"]").body, "{\"handled\":true,\"result\":-1}");
  EXPECT_EQ(program.call("DownloadFile", "[\"http://127.0.0.1:1/x.zip\",\"C:\\\\x\"]").body,
            "{\"handled\":true,\"result\":-1}");
  EXPECT_NE(readLog(program.folder).find("GetInstallName refused: DownloadFile is still running\n"), std::string::npos);

  // The page vanishes (a crashed renderer): past the 10 s grace the program
  // still runs, and so does the job.
  program.channel.close();
  EXPECT_EQ(program.program.exitCode(13000), std::nullopt) << "the program ended under a running job";

  testing::EventChannel again;
  ASSERT_EQ(again.open(program.page), 200);
  const std::string state = testing::jsonField(again.hello(), "state");
  const std::string job = "{\"args\":[\"DownloadFile\",";
  const auto at = state.find(job);
  ASSERT_NE(at, std::string::npos) << again.hello();
  EXPECT_GT(std::atoi(state.c_str() + at + job.size()), 1) << "the progress went on meanwhile: " << state;
  EXPECT_NE(state.find("\"name\":\"RefreshUDiskInfo\""), std::string::npos) << state;

  // Stop from the new page ends the job.
  EXPECT_EQ(testing::callNative(program.page, again.session(), "Stop", "[\"download\"]").body,
            "{\"handled\":true,\"result\":0}");
  std::string last;
  for (;;) {
    const auto event = again.next(60000);
    ASSERT_TRUE(event) << "the download never reported its stop";
    testing::replyToPage(program.page, again.session(), std::stoull(testing::jsonField(event->data, "id")),
                         "\"status\":\"ran\",\"result\":null");
    last = testing::jsonField(event->data, "name");
    if (last == "\"StopCurrentOption\"" || last == "\"ShowDownWimPath\"") break;
  }
  EXPECT_EQ(last, "\"StopCurrentOption\"");
  // Free again once the job's thread has ended: the next job starts (an
  // image path without the tool beside the program lists no editions).
  std::string answer;
  for (int i = 0; i < 100; ++i) {
    answer = testing::callNative(program.page, again.session(), "GetInstallName", "[\"E:/x.wim\"]").body;
    if (answer == "{\"handled\":true,\"result\":0}") break;
    Sleep(100);
  }
  ASSERT_EQ(answer, "{\"handled\":true,\"result\":0}");
  for (;;) {
    const auto event = again.next(60000);
    ASSERT_TRUE(event) << "the install info job never reported";
    testing::replyToPage(program.page, again.session(), std::stoull(testing::jsonField(event->data, "id")),
                         "\"status\":\"ran\",\"result\":null");
    if (testing::jsonField(event->data, "name") == "\"InstallFileInfo\"") break;
  }

  // Idle and without a page, the program ends after the grace.
  again.close();
  EXPECT_EQ(program.program.exitCode(30000), std::optional<DWORD>(0));
}

// The engine's hidden window of the program with `processId`, which takes
// the device events; null when there is none.
HWND viewWindowOf(DWORD processId) {
  struct Search {
    DWORD processId;
    HWND found;
  } search{processId, nullptr};
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto& wanted = *reinterpret_cast<Search*>(context);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        if (owner != wanted.processId || std::wstring(name) != L"VelmoraEngineView") return TRUE;
        wanted.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TEST(ProgramPage, ADeviceRefreshIsNotHeldUpByARunningDownload) {
  // About 3 MB: several seconds at the program's speed cap.
  testing::TestHttpServer server(
      testing::ServedFile("/pe/winpex64.zip", testing::zipArchive({{"winpe/boot.wim", std::string(3 << 20, 'r')}})));
  ConnectedProgram program;
  ASSERT_EQ(program.answerUntil({"RefreshUDiskInfo"}).name, "\"RefreshUDiskInfo\"") << "the start-up refresh";

  const std::string folder = toUtf8(program.folder / L"DownloadTemp");
  program.call("DownloadFile", "[" + jsonText(server.url("/pe/winpex64.zip")) + "," + jsonText(folder) + "]");
  for (int tries = 0; tries < 300 && server.requests() == 0; ++tries) Sleep(100);
  ASSERT_EQ(server.requests(), 1) << "the download never began";
  const HWND view = viewWindowOf(program.program.processId());
  ASSERT_NE(view, nullptr);
  // Sent, not posted: device events with the 0x8000 bit cannot be posted.
  DWORD_PTR answer = 0;
  ASSERT_NE(
      SendMessageTimeoutW(view, WM_DEVICECHANGE, 0x8000 /* DBT_DEVICEARRIVAL */, 0, SMTO_ABORTIFHUNG, 10000, &answer),
      0);

  const auto first = program.answerUntil({"RefreshUDiskInfo", "ShowDownWimPath", "StopCurrentOption"});
  EXPECT_EQ(first.name, "\"RefreshUDiskInfo\"") << "the refresh waited for the download to end";
  program.call("Stop", "[\"download\"]");
  program.answerUntil({"StopCurrentOption", "ShowDownWimPath"});
}

TEST(ProgramPage, DownloadSettingsComeFromTheConfigBesideTheProgram) {
  TempFolder startIn;
  writeFileBytes(startIn / L"config.ini",
                 "[SETTING]\r\nLANG=en\r\n[DOWNLOAD]\r\nPE64_URL=https://elsewhere.net/pe/winpex64.zip\r\n"
                 "PE86_URL=https://elsewhere.net/pe/winpex86.zip\r\n");
  TempFolder folder;
  writeFileBytes(folder / L"config.ini",
                 "[DOWNLOAD]\r\nPE64_URL=https://files.intranet.lan/pe/winpex64.zip\r\n"
                 "PE86_URL=https://files.intranet.lan/pe/winpex86.zip\r\n");
  RunningProgram program(folder.path(), builtFile(L"VelmoraEngine.dll"), startIn.path());
  const PageAddress page = startedPage(program);
  EventChannel channel;
  ASSERT_EQ(channel.open(page), 200);
  const std::string answer = testing::callNative(page, channel.session(), "GetPeDownloadUrl", "[]").body;
  EXPECT_NE(answer.find("https://files.intranet.lan/pe/winpex"), std::string::npos) << answer;
  EXPECT_NE(readLog(folder).find("download settings of " + toAnsi(folder / L"config.ini") +
                                 ": PE64_URL="
                                 "https://files.intranet.lan/pe/winpex64.zip"),
            std::string::npos)
      << readLog(folder);
}

TEST(ProgramPage, GetInstallNameStartsTheInstallInfoWorker) {
  ConnectedProgram program;
  // An image path takes the image route; with no wimlib-imagex.exe beside
  // this program the image is listed without editions.
  EXPECT_EQ(program.call("GetInstallName", "[\"E:/Sources/Install.WIM\"]").body, "{\"handled\":true,\"result\":0}");
  const auto result = program.answerUntil({"InstallFileInfo", "FindInstallFileFail"});
  EXPECT_EQ(result.name, "\"InstallFileInfo\"");
  EXPECT_NE(result.arguments.find("e:\\\\sources\\\\install.wim"), std::string::npos) << result.arguments;
}

TEST(ProgramPage, AnswersWhatTheBrowserCannotKnow) {
  ConnectedProgram program;
  EXPECT_EQ(program.call("GetProgramFolder", "[]").body,
            "{\"handled\":true,\"result\":" + jsonText(toUtf8(program.folder.path())) + "}");
  const std::string machine = program.call("GetMachineInfo", "[]").body;
  EXPECT_EQ(machine.rfind("{\"handled\":true,\"result\":[\"", 0), 0u) << machine;
  // Never anything but a folder: a program file is refused with "path not found".
  EXPECT_EQ(program.call("OpenFolder", "[" + jsonText(toUtf8(program.folder / L"Velmora.exe")) + "]").body,
            "{\"handled\":true,\"result\":3}");
}

// A notification through the test hook: the hook's HTTP answer.
testing::HttpResponse sendTestNotification(const PageAddress& page, const std::string& body,
                                           std::vector<std::string> headers = {}) {
  headers.push_back("Host: " + page.host);
  headers.push_back("Content-Type: application/json");
  return httpRequest(page.port, "POST", page.path("~engine/test/notify"), headers, body, 60000);
}

TEST(ProgramTestHooks, AreAbsentFromTheShippedProgramEvenWithTheSwitch) {
  TempFolder folder;
  RunningProgram program(folder.path(), builtFile(L"VelmoraEngine.dll"), {}, L"--test-hooks");
  const PageAddress page = startedPage(program);
  EventChannel channel;
  ASSERT_EQ(channel.open(page), 200);

  EXPECT_EQ(sendTestNotification(page, R"({"name":"RefreshUDiskInfo","args":[0]})").status, 404);
  for (const auto& [name, arguments] : {std::pair<const char*, const char*>{"CheckPEAutoRun", "[]"}}) {
    EXPECT_EQ(testing::callNative(page, channel.session(), name, arguments).body, "{\"handled\":false}") << name;
  }
  EXPECT_EQ(readLog(folder).find("test hook"), std::string::npos) << readLog(folder);
}

TEST(ProgramTestHooks, InTheTestBuildSendNotificationsToThePageAndStandInForTheJobs) {
  TempFolder folder;
  RunningProgram program(folder.path(), builtFile(L"VelmoraEngine.dll"), {}, L"--test-hooks", L"VelmoraSimulated.exe");
  const PageAddress page = startedPage(program);
  EventChannel channel;
  ASSERT_EQ(channel.open(page), 200);
  const std::string session = channel.session();
  // The start-up refresh, held for the page, comes first.
  const auto refresh = channel.next();
  ASSERT_TRUE(refresh);
  testing::replyToPage(page, session, std::stoull(testing::jsonField(refresh->data, "id")),
                       "\"status\":\"ran\",\"result\":null");

  const std::string body = R"({"name":"MakeWinToGoProce","args":[42,{"symbol":"E:\\"}]})";
  EXPECT_EQ(sendTestNotification(page, body, {"Origin: https://velmora.example"}).status, 403);
  EXPECT_EQ(httpRequest(page.port, "POST", "/~engine/test/notify",
                        {"Host: " + page.host, "Content-Type: application/json"}, body)
                .status,
            403);

  testing::HttpResponse sent;
  std::thread sender([&] { sent = sendTestNotification(page, body, {"Origin: " + page.origin}); });
  const auto event = channel.next();
  ASSERT_TRUE(event);
  EXPECT_EQ(testing::jsonField(event->data, "name"), "\"MakeWinToGoProce\"");
  EXPECT_EQ(testing::jsonField(event->data, "args"), R"([42,{"symbol":"E:\\"}])");
  EXPECT_EQ(testing::replyToPage(page, session, std::stoull(testing::jsonField(event->data, "id")),
                                 "\"status\":\"ran\",\"result\":5")
                .status,
            204);
  sender.join();
  EXPECT_EQ(sent.status, 200);
  EXPECT_EQ(sent.body, R"({"outcome":"ran","result":5})");

  // The rows whose workers do not exist yet, and PowerOperate, only log.
  EXPECT_EQ(testing::callNative(page, session, "MakeWinToGo", R"(["E:\\sources\\install.wim",1,"x"])").body,
            "{\"handled\":true,\"result\":0}");
  // MakePE is the real job: this machine shows the program no USB disk 3,
  // so it ends at its target check.
  EXPECT_EQ(testing::callNative(page, session, "MakePE", R"(["D:\\boot.wim",3])").body,
            "{\"handled\":true,\"result\":0}");
  const auto failed = channel.next();
  ASSERT_TRUE(failed);
  EXPECT_EQ(testing::jsonField(failed->data, "name"), "\"MakePeFail\"");
  EXPECT_EQ(testing::jsonField(failed->data, "args"), "[2]");
  testing::replyToPage(page, session, std::stoull(testing::jsonField(failed->data, "id")),
                       "\"status\":\"ran\",\"result\":null");
  EXPECT_EQ(testing::callNative(page, session, "PowerOperate", "[1]").body, "{\"handled\":true,\"result\":0}");
  // Still running: nothing was asked to shut down.
  EXPECT_EQ(testing::callNative(page, session, "GetLang", "[]").body, "{\"handled\":true,\"result\":\"en\"}");
  const std::string log = readLog(folder);
  for (const char* line :
       {"test hooks are on (--test-hooks)", "page server: test hooks are on",
        "test hook: MakeWinToGo [E:\\sources\\install.wim, 1, 1, 0]\n", "test hook: PowerOperate [1]\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_EQ(log.find(page.token), std::string::npos) << "the token must stay out of the log";
}

}  // namespace
}  // namespace velmora
