// The console runner on real children under Wine: our prompt_echo program
// (built beside this test) and the system's cmd.exe.
#include "console/console_runner_win32.h"

#include <windows.h>
// After windows.h, which it needs.
#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <chrono>

#include "common/handle_win32.h"
#include "common/paths.h"
#include "common/text.h"
#include "console/console_waits.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

std::wstring promptEcho() { return L"\"" + programFolder() + L"\\prompt_echo.exe\""; }

// Waits for the next prompt on real time: polls of 20 ms, giving up after
// five quiet seconds.
bool nextPrompt(ConsoleRunner& runner, std::wstring& reply) {
  reply.clear();
  return waitForPrompt(runner, reply, 20ms, 250, systemClock());
}

// A handle to wait for the runner's child, taken while it runs.
UniqueHandle childProcess(const Win32ConsoleRunner& runner) {
  return UniqueHandle(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, runner.processId()));
}

DWORD exitCodeWithin(const UniqueHandle& process, DWORD milliseconds) {
  if (WaitForSingleObject(process.get(), milliseconds) != WAIT_OBJECT_0) return STILL_ACTIVE;
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return code;
}

std::chrono::milliseconds timeClose(ConsoleRunner& runner) {
  const auto start = std::chrono::steady_clock::now();
  runner.close();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

TEST(ConsoleRunnerWin32, SendsLinesAndPublishesTrimmedBursts) {
  Win32ConsoleRunner runner;
  ASSERT_TRUE(runner.open(promptEcho()));
  std::wstring reply;
  ASSERT_TRUE(nextPrompt(runner, reply));
  EXPECT_EQ(reply, L"prompt_echo ready\r\nECHO>");  // the prompt's trailing space is gone

  runner.send("hello there\n");
  ASSERT_TRUE(nextPrompt(runner, reply));
  EXPECT_EQ(reply, L"echo: hello there\r\nECHO>");

  // "first\r\n", a pause, then "second": two bursts, joined without the line break.
  runner.send("two-bursts\n");
  ASSERT_TRUE(nextPrompt(runner, reply));
  EXPECT_EQ(reply, L"firstsecond\r\nECHO>");

  // A burst longer than one read arrives whole, in one take.
  runner.send("big 3000\n");
  std::wstring taken;
  for (int i = 0; i < 250 && taken.empty(); ++i) {
    Sleep(20);
    taken = runner.takeOutput();
  }
  ASSERT_EQ(taken.size(), 3000u + 7u);
  EXPECT_EQ(taken.substr(2990), L"abcdefghij\r\nECHO>");  // 2990 is a multiple of 26
  EXPECT_EQ(runner.takeOutput(), L"");                    // a second take right after the first

  // Exactly one full read (1015 letters and "\r\nECHO> "): the prompt is not
  // held back until the child speaks again.
  runner.send("big 1015\n");
  ASSERT_TRUE(nextPrompt(runner, reply));
  EXPECT_EQ(reply.size(), 1015u + 7u);
}

TEST(ConsoleRunnerWin32, AUsedRunnerStartsNothingNew) {
  Win32ConsoleRunner runner;
  ASSERT_TRUE(runner.open(promptEcho()));
  const unsigned long child = runner.processId();
  ASSERT_NE(child, 0u);
  std::wstring reply;
  ASSERT_TRUE(nextPrompt(runner, reply));

  EXPECT_TRUE(runner.open(L"cmd.exe"));
  EXPECT_EQ(runner.processId(), child);
  runner.send("still me\n");
  ASSERT_TRUE(nextPrompt(runner, reply));
  EXPECT_EQ(reply, L"echo: still me\r\nECHO>");

  runner.close();
  EXPECT_TRUE(runner.open(promptEcho()));  // closed, and still used
  EXPECT_EQ(runner.processId(), child);
  EXPECT_EQ(runner.takeOutput(), L"");
}

TEST(ConsoleRunnerWin32, AFailedOpenLeavesNothingToWaitFor) {
  Win32ConsoleRunner missing;
  EXPECT_FALSE(missing.open(L"C:\\no\\such\\folder\\tool.exe"));
  EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(missing.processId(), 0u);
  EXPECT_TRUE(missing.childEnded());
  missing.send("chcp 437\n");
  std::wstring reply;
  EXPECT_FALSE(waitForPrompt(missing, reply, 10ms, 5, systemClock()));
  EXPECT_EQ(reply, L"");
}

TEST(ConsoleRunnerWin32, ACommandLineMustFitTheBufferAndIsNeverCut) {
  const std::wstring base = promptEcho() + L" ";
  const std::wstring fits = base + std::wstring(kCommandLineCapacity - 1 - base.size(), L'x');
  ASSERT_EQ(fits.size(), 1023u);

  Win32ConsoleRunner tooLong;
  EXPECT_FALSE(tooLong.open(fits + L"x"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));
  EXPECT_EQ(tooLong.processId(), 0u);

  Win32ConsoleRunner longest;
  ASSERT_TRUE(longest.open(fits));
  std::wstring reply;
  EXPECT_TRUE(nextPrompt(longest, reply));
}

TEST(ConsoleRunnerWin32, CloseIsQuickWithASilentChildAndSaysExit) {
  Win32ConsoleRunner runner;
  ASSERT_TRUE(runner.open(promptEcho()));
  const UniqueHandle child = childProcess(runner);
  ASSERT_TRUE(child);
  std::wstring reply;
  ASSERT_TRUE(nextPrompt(runner, reply));
  Sleep(300);  // the reader is blocked in its read now

  // Well under the five seconds a reader waiting for its read would cost.
  EXPECT_LT(timeClose(runner), 2000ms);
  EXPECT_EQ(exitCodeWithin(child, 5000), 7u);  // the child read "Exit"
}

TEST(ConsoleRunnerWin32, CloseIsQuickWhenTheChildHasEnded) {
  Win32ConsoleRunner runner;
  EXPECT_TRUE(runner.childEnded());  // nothing started yet
  ASSERT_TRUE(runner.open(promptEcho()));
  const UniqueHandle child = childProcess(runner);
  EXPECT_FALSE(runner.childEnded());
  runner.send("bye\n");
  ASSERT_EQ(exitCodeWithin(child, 5000), 0u);
  EXPECT_TRUE(runner.childEnded());
  Sleep(300);
  EXPECT_LT(timeClose(runner), 2000ms);
}

TEST(ConsoleRunnerWin32, OutputNotTakenBeforeCloseIsDropped) {
  Win32ConsoleRunner runner;
  ASSERT_TRUE(runner.open(promptEcho()));
  std::wstring reply;
  ASSERT_TRUE(nextPrompt(runner, reply));
  runner.send("late\n");
  Sleep(500);
  runner.close();
  Sleep(300);
  EXPECT_EQ(runner.takeOutput(), L"");
}

TEST(ConsoleRunnerWin32, AStoppedReaderPublishesNothingMore) {
  Win32ConsoleRunner runner;
  ASSERT_TRUE(runner.open(promptEcho()));
  std::wstring reply;
  ASSERT_TRUE(nextPrompt(runner, reply));
  runner.requestStop();
  Sleep(300);
  runner.send("unheard\n");
  Sleep(500);
  EXPECT_EQ(runner.takeOutput(), L"");
}

TEST(ConsoleRunnerWin32, DrivesTheSystemCommandInterpreter) {
  Win32ConsoleRunner runner;
  ASSERT_TRUE(runner.open(L"cmd.exe"));
  const UniqueHandle child = childProcess(runner);
  std::wstring reply;
  runner.send("chcp 437\n");
  ASSERT_EQ(waitForMarker(runner, reply, 20ms, {L"code page"}, systemClock(), {250, nullptr}), 0) << reply.c_str();

  reply.clear();
  runner.send("echo marker-%OS%\n");
  ASSERT_EQ(waitForMarker(runner, reply, 20ms, {L"marker-Windows_NT"}, systemClock(), {250, nullptr}), 0);

  runner.close();
  EXPECT_NE(exitCodeWithin(child, 5000), static_cast<DWORD>(STILL_ACTIVE));  // ended by "Exit"
}

// The first process of that executable name whose parent is `parent`; 0 when none.
DWORD childNamed(DWORD parent, const wchar_t* name) {
  const UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ParentProcessID == parent && _wcsicmp(entry.szExeFile, name) == 0) return entry.th32ProcessID;
  }
  return 0;
}

TEST(ConsoleRunnerWin32, EndProcessTreeEndsTheToolUnderCmdAndNothingElse) {
  // A process of the same name that the runner did not start must live on.
  const std::wstring target = L"\"" + programFolder() + L"\\velmora_kill_target.exe\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION bystanderInfo = {};
  std::wstring commandLine = target;
  ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                             &bystanderInfo));
  const UniqueHandle bystander(bystanderInfo.hProcess);
  const UniqueHandle bystanderThread(bystanderInfo.hThread);

  Win32ConsoleRunner runner;
  ASSERT_TRUE(runner.open(L"cmd.exe"));
  const UniqueHandle cmd = childProcess(runner);
  std::wstring reply;
  runner.send("chcp 437\n");
  ASSERT_EQ(waitForMarker(runner, reply, 20ms, {L"code page"}, systemClock(), {250, nullptr}), 0) << reply.c_str();
  runner.send(toAnsi(target) + "\n");
  DWORD toolId = 0;
  for (int tries = 0; tries < 250 && toolId == 0; ++tries) {
    Sleep(20);
    toolId = childNamed(runner.processId(), L"velmora_kill_target.exe");
  }
  ASSERT_NE(toolId, 0u) << "the tool never started under cmd";
  const UniqueHandle tool(OpenProcess(SYNCHRONIZE, FALSE, toolId));
  ASSERT_TRUE(tool);

  EXPECT_TRUE(runner.endProcessTree());
  EXPECT_EQ(WaitForSingleObject(tool.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(cmd.get(), 0), WAIT_OBJECT_0);
  EXPECT_TRUE(runner.childEnded());
  EXPECT_EQ(WaitForSingleObject(bystander.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  runner.close();
  TerminateProcess(bystander.get(), 0);
}

TEST(ConsoleRunnerWin32, EndProcessTreeWithoutAChildIsDone) {
  Win32ConsoleRunner runner;
  EXPECT_TRUE(runner.endProcessTree());
}

}  // namespace
}  // namespace velmora
