// The program's entry point.
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/engine_loader_win32.h"
#include "app/startup.h"

namespace {

std::vector<std::wstring> commandLineArguments() {
  std::vector<std::wstring> arguments;
  int count = 0;
  LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!list) return arguments;
  for (int i = 1; i < count; ++i) arguments.emplace_back(list[i]);
  LocalFree(list);
  return arguments;
}

void showMessage(const std::wstring& text) { MessageBoxW(nullptr, text.c_str(), L"Velmora", MB_OK | MB_ICONERROR); }

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // Drag and drop needs OLE on the UI thread.
  const HRESULT ole = OleInitialize(nullptr);
  // Ends the process with -1 when the engine is missing.
  const EngineApi& engine = velmora::engineApi();

  const int result =
      velmora::runProgram(instance, engine, velmora::parseCommandLine(commandLineArguments()), showMessage);

  if (SUCCEEDED(ole)) OleUninitialize();
  // Why: workers still running are not waited for; ending the process here
  // stops them before static objects such as the program log are destroyed.
  ExitProcess(static_cast<UINT>(result));
}
