// Ending a leftover tool by name, on real processes under Wine: two copies of
// velmora_kill_target.exe (built beside this test) play the leftover tool.
#include "power/kill_process.h"

#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <vector>

#include "common/handle_win32.h"
#include "common/paths.h"
#include "test_program_log.h"

namespace velmora {
namespace {

// Compared case-insensitively against each snapshot entry's executable name, while
// KillProcessByName is given a part of it or other spellings.
constexpr wchar_t kTarget[] = L"velmora_kill_target.exe";

// A started target: the owned process handle, used to wait on and to end the copy, and its id,
// used to match snapshot entries; an empty Started (null handle, id 0) means the start failed.
struct Started {
  UniqueHandle process;
  DWORD id = 0;
};

// Quotes the full path so a program folder with spaces still starts the right file;
// commandLine.data() is passed because CreateProcessW may write into its command-line buffer.
Started startTarget() {
  std::wstring commandLine = L"\"" + programFolder() + L"\\" + kTarget + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    return {};
  }
  // Only the process handle is kept; the thread handle is closed at once so it does not leak.
  CloseHandle(info.hThread);
  return {UniqueHandle(info.hProcess), info.dwProcessId};
}

// The ids of the running targets, in the order a process snapshot lists them.
std::vector<DWORD> targetsInSnapshotOrder() {
  std::vector<DWORD> ids;
  const UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  // Walks every process in the snapshot until Process32FirstW or Process32NextW returns FALSE at
  // the end of the list.
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (_wcsicmp(entry.szExeFile, kTarget) == 0) ids.push_back(entry.th32ProcessID);
  }
  return ids;
}

// True only if the process ended within the wait; a timeout or a failed wait both count as still
// running.
bool hasEnded(const Started& target, DWORD milliseconds) {
  return WaitForSingleObject(target.process.get(), milliseconds) == WAIT_OBJECT_0;
}

class KillProcessByNameTest : public ::testing::Test {
 protected:
  // Two copies are needed so the test can show that only one of them is ended; if either fails to
  // start, the ASSERT stops the test before its body runs.
  void SetUp() override {
    first = startTarget();
    second = startTarget();
    ASSERT_TRUE(first.process && second.process);
  }
  // Ends, with exit code 1, any copy the test left running; for a copy that already ended, the
  // result of TerminateProcess is ignored.
  void TearDown() override {
    for (Started* target : {&first, &second}) {
      if (target->process) TerminateProcess(target->process.get(), 1);
    }
  }
  Started first;
  Started second;
};

TEST_F(KillProcessByNameTest, EndsOnlyTheFirstListedMatch) {
  const std::vector<DWORD> listed = targetsInSnapshotOrder();
  ASSERT_EQ(listed.size(), 2u);
  // The copy the snapshot lists first is the one expected to end, so the started copies are mapped
  // to snapshot order by id.
  const Started& firstListed = listed[0] == first.id ? first : second;
  const Started& secondListed = listed[0] == first.id ? second : first;

  testing::clearProgramLog();
  EXPECT_EQ(KillProcessByName(L"kill_target"), 0);  // a part of the name is enough
  EXPECT_TRUE(hasEnded(firstListed, 5000));
  EXPECT_FALSE(hasEnded(secondListed, 300));
  DWORD code = 1;
  // Seeded with 1 so a failed GetExitCodeProcess cannot pass the check against 0.
  GetExitCodeProcess(firstListed.process.get(), &code);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(testing::programLogText(), "");  // only a failed end is logged
}

TEST_F(KillProcessByNameTest, UpperCaseOrUnknownNamesEndNothing) {
  // A full name in upper case ends nothing, so the match is case-sensitive; every call, empty name
  // included, still returns 0.
  EXPECT_EQ(KillProcessByName(L"VELMORA_KILL_TARGET.EXE"), 0);
  EXPECT_EQ(KillProcessByName(L"no-such-program-anywhere.exe"), 0);
  EXPECT_EQ(KillProcessByName(L""), 0);
  EXPECT_FALSE(hasEnded(first, 300));
  EXPECT_FALSE(hasEnded(second, 0));
}

}  // namespace
}  // namespace velmora
