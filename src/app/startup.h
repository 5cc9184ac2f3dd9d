// Start-up of the program: the steps of the main window and the routine that
// opens the page and runs the message loop.
#pragma once

#include <functional>
#include <string>

#include "app/command_line.h"
#include "app/program_setup.h"
#include "engine/engine_api.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace velmora {

// Creates "<program folder>\log" when missing and opens the program log in
// it; false when the log file cannot be opened (lines are then dropped).
bool prepareProgramLog(const std::wstring& programFolder);

// Writes "log version: <ProductVersion> " (empty when unreadable).
void logProgramVersion();

#ifdef _WIN32
// Shows a message to the user (a message box; a seam, since it never returns
// under a display-less test machine).
using UserMessage = std::function<void(const std::wstring& text)>;

// Opens the packed interface, creates the main window, opens the page (or
// prints its address with --no-view) and runs the message loop. Returns the
// quit message's code, or 1 when the view cannot be created. `setup` is the
// shipped program's unless a test build hands in its own.
int runProgram(HMODULE module, const EngineApi& engine, const CommandLine& commandLine, const UserMessage& message,
               ProgramSetup setup = {});

// Writes one line to the standard output the program inherited (a pipe or
// the parent's console); false when there is none.
bool writeStandardOutputLine(const std::string& line);
#endif

}  // namespace velmora
