/*
 * Walks a snapshot of the running processes and tries to end the first one whose name matches.
 * Every path inside the loop returns, so at most one match is handled.
 */
#include "power/kill_process.h"

#include <windows.h>
#include <tlhelp32.h>

#include "common/handle_win32.h"
#include "log/program_log.h"
#include "power/process_name.h"

namespace velmora {

int KillProcessByName(const std::wstring& name) {
  const UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 0;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (!processNameMatches(entry.szExeFile, name)) continue;
    const UniqueHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID));
    // A match that cannot be opened for termination is treated as nothing to end, and returns 0.
    if (!process) return 0;
    if (TerminateProcess(process.get(), 0)) return 0;
    logDebug("close iproxy process");
    return 1;
  }
  return 0;
}

}  // namespace velmora
