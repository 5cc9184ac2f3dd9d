/*
 * Prepares the program log, writes the version line and runs the main window. runProgram opens the
 * embedded interface archive, creates the main frame and its view, and loads the start page. It
 * then either prints the page address to standard output or shows the view, and pumps messages
 * until the quit message arrives. The address goes to the log cut down to scheme and host.
 */
#include <windows.h>
#include <shlwapi.h>

#include <utility>

#include "app/main_frame_win32.h"
#include "app/startup.h"
#include "app/version_info.h"
#include "common/text.h"
#include "log/log_files.h"
#include "log/program_log.h"

namespace velmora {
extern const unsigned char kUiArchive[];
extern const std::size_t kUiArchiveSize;
}  // namespace velmora

namespace velmora {

namespace {

constexpr char kStartPage[] = "this://app/index.html";

// The archive now open; a later runProgram closes it before opening a new one.
EngineArchive* g_archive = nullptr;

// Two calls: the first, with no buffer, gives the length; the second fills length + 1 characters
// so the terminator fits, and resize then drops it.
std::string pageAddress(const EngineApi& engine, EngineView* view) {
  const std::size_t length = engine.pageAddress(view, nullptr, 0);
  std::string address(length + 1, '\0');
  engine.pageAddress(view, address.data(), address.size());
  address.resize(length);
  return address;
}

int runMessageLoop() {
  MSG message;
  BOOL result;
  // GetMessageW returns 0 on the quit message, whose wParam becomes the exit code, and -1 on
  // failure, which ends the loop with 1.
  while ((result = GetMessageW(&message, nullptr, 0, 0)) != 0) {
    if (result == -1) return 1;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace

bool prepareProgramLog(const std::wstring& programFolder) {
  const std::wstring folder = logFolderPath(programFolder);
  // The folder's creation result is not checked; only whether the log opens decides the return.
  if (!PathIsDirectoryW(folder.c_str())) CreateDirectoryW(folder.c_str(), nullptr);
  return programLog().open(logFilePath(programFolder));
}

void logProgramVersion() {
  const auto version = readVersionString("ProductVersion", programPathAnsi());
  logDebug("log version: %s ", version.value_or(std::string()).c_str());
}

bool writeStandardOutputLine(const std::string& line) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  // Why: a GUI program started from a console has no standard output of its
  // own; the parent's console is there to attach to.
  if ((output == nullptr || output == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
    output =
        CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return false;
  const std::string text = line + "\n";
  DWORD written = 0;
  // True only when every byte, the newline included, was written.
  return WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
}

int runProgram(HMODULE module, const EngineApi& engine, const CommandLine& commandLine, const UserMessage& message,
               ProgramSetup setup) {
  if (g_archive) engine.closeArchive(g_archive);
  g_archive = engine.openArchive(kUiArchive, kUiArchiveSize);

  // Never deleted: workers may still use it while the process ends.
  auto* frame = new MainFrame(engine, g_archive, module, std::move(setup));
  EngineView* view = frame->view();
  if (!view) {
    // Why: without a view nothing could ever end the program; say so and stop.
    logDebug("the view could not be created; ending");
    if (!commandLine.noView && message) {
      message(L"Velmora cannot start its window. The program log in the \"log\" folder beside the program says why.");
    }
    return 1;
  }

  if (engine.loadPage(view, kStartPage) != 0) logDebug("cannot load %s", kStartPage);
  const std::string address = pageAddress(engine, view);
  // The port only: the token stays out of the log, which is copied elsewhere.
  logDebug("the page is served on %s", address.substr(0, address.find('/', std::string("http://").size())).c_str());
  if (commandLine.noView) {
    if (!writeStandardOutputLine(address)) logDebug("no standard output for the page address");
  } else if (const int error = engine.showView(view)) {
    logDebug("the page could not be opened (error %d)", error);
    if (message) {
      message(L"Velmora could not open its window in a web browser. Open this address in a browser:\n\n" +
              fromUtf8(address).value_or(std::wstring()));
    }
  }
  return runMessageLoop();
}

}  // namespace velmora
