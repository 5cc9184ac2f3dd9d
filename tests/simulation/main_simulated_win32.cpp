// VelmoraSimulated.exe: the program built from the same sources, on a
// simulated machine. Test build only, never shipped. Its differences from
// Velmora.exe, all of them:
//   - the disk inventory and the protected disks come from the machine
//     description (machine.ini beside the program, or --machine <file>);
//   - the tools it starts find the doubles first: the folder
//     "simulated-tools" beside the program leads the PATH of its children,
//     and VELMORA_MACHINE names the description for them;
//   - the described drive letters of the USB disks lead to their folders;
//   - it says so in its log and in the page's title;
//   - --test-hooks puts the stand-ins of test_hooks.h in place and turns on
//     the engine's test hook (docs/bridge.md);
//   - --release-machine takes the described letters away again and ends.
#include <ole2.h>
#include <shellapi.h>
#include <windows.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/engine_loader_win32.h"
#include "app/startup.h"
#include "common/paths.h"
#include "common/text.h"
#include "log/program_log.h"
#include "simulated_machine_win32.h"
#include "test_hooks.h"

namespace {

using namespace velmora;
using namespace velmora::simulation;

std::vector<std::wstring> commandLineArguments() {
  std::vector<std::wstring> arguments;
  int count = 0;
  LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!list) return arguments;
  for (int i = 1; i < count; ++i) arguments.emplace_back(list[i]);
  LocalFree(list);
  return arguments;
}

std::wstring fullPath(const std::wstring& path) {
  wchar_t buffer[MAX_PATH * 2] = {};
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH * 2, buffer, nullptr);
  return length > 0 && length < MAX_PATH * 2 ? std::wstring(buffer, length) : path;
}

// The children's environment: the doubles ahead of the system's tools.
void prepareToolEnvironment(const std::wstring& machineFile, const std::wstring& tools) {
  SetEnvironmentVariableW(kMachineVariable, machineFile.c_str());
  std::wstring path(32767, L'\0');
  const DWORD length = GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size()));
  path.resize(length < path.size() ? length : 0);
  SetEnvironmentVariableW(L"PATH", (tools + L";" + path).c_str());
}

// How long the engine's test hook waits for the page to run a notification.
constexpr std::int64_t kTestHookTimeoutMs = 30000;

void showMessage(const std::wstring& text) {
  MessageBoxW(nullptr, text.c_str(), L"Velmora (simulated machine)", MB_OK | MB_ICONERROR);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  const std::vector<std::wstring> arguments = commandLineArguments();
  std::wstring machineFile = programFolder() + L"\\machine.ini";
  bool testHooks = false;
  bool release = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (equalsIgnoreCaseAscii(arguments[i], L"--test-hooks")) testHooks = true;
    if (equalsIgnoreCaseAscii(arguments[i], L"--release-machine")) release = true;
    if (equalsIgnoreCaseAscii(arguments[i], L"--machine") && i + 1 < arguments.size()) machineFile = arguments[++i];
  }
  machineFile = fullPath(machineFile);
  const std::wstring tools = programFolder() + L"\\simulated-tools";

  const auto machine = readMachine(machineFile);
  if (release) {
    if (machine) mountMachineLetters(machineFile, *machine, true);
    ExitProcess(machine ? 0 : 2);
  }
  if (machine) mountMachineLetters(machineFile, *machine);
  prepareToolEnvironment(machineFile, tools);

  ProgramSetup setup;
  setup.buildInventory = [machineFile](DiskInventory& inventory) { buildSimulatedInventory(machineFile, inventory); };
  setup.protectedDisks = [machineFile] { return readSimulatedProtectedDisks(machineFile); };
  setup.viewTitle = L"Velmora (simulated machine)";
  setup.startLines.push_back("simulated machine: the disks of " + toUtf8(machineFile) +
                             (machine ? std::string() : std::string(" (missing: no disks)")) + ", the tools of " +
                             toUtf8(tools) + " first. Never for real use.");
  if (testHooks) {
    setup.adjustRows = useTestHookRows;
    setup.viewCreated = [](const EngineApi& engine, EngineView* view) {
      if (view && engine.setOption(view, ENGINE_OPTION_TEST_HOOKS_MS, kTestHookTimeoutMs) != 0) {
        logDebug("the engine refused its test hook");
      }
    };
    setup.startLines.push_back(
        "test hooks are on (--test-hooks): MakeWinToGo, CheckPEAutoRun and PowerOperate only log; "
        "the page server takes test notifications. Never for real use.");
  }

  const HRESULT ole = OleInitialize(nullptr);
  const EngineApi& engine = engineApi();
  const int result = runProgram(instance, engine, parseCommandLine(arguments), showMessage, std::move(setup));
  if (SUCCEEDED(ole)) OleUninitialize();
  ExitProcess(static_cast<UINT>(result));
}
