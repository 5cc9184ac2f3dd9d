// The native call table: the operations the page calls on its view, matched
// by exact name and argument count, each run on the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/notifier.h"
#include "common/profile_file.h"
#include "common/script_value.h"
#include "common/stop_requests.h"

namespace velmora {

using NativeRow = std::function<ScriptValue(const std::vector<ScriptValue>& arguments)>;

class NativeCallTable {
 public:
  void add(std::string name, std::size_t argumentCount, NativeRow row);
  // The row's result; empty when no row has exactly this name (case-sensitive)
  // and argument count: the call is not handled.
  std::optional<ScriptValue> call(const std::string& name, const std::vector<ScriptValue>& arguments) const;

 private:
  struct Row {
    std::string name;
    std::size_t argumentCount;
    NativeRow run;
  };
  std::vector<Row> m_rows;
};

// The system facts and log operations the rows answered here read.
class NativeSystem {
 public:
  struct NtVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned build = 0;
  };
  virtual ~NativeSystem() = default;
  virtual NtVersion ntVersion() = 0;
  // GetNativeSystemInfo's processor architecture (9 is x64).
  virtual unsigned nativeProcessorArchitecture() = 0;
  // "FileVersion" of the program's version resource; empty when unreadable.
  virtual std::optional<std::string> programFileVersion() = 0;
  virtual int writeHtmlLog(const std::wstring& text) = 0;
  virtual int copyLogfile(const std::wstring& folder) = 0;
  virtual int openLogFilePath() = 0;

  // What the browser hosting the page cannot know or do itself.
  struct MachineInfo {
    std::wstring user;
    std::wstring machine;
    std::wstring domain;
  };
  virtual MachineInfo machineInfo() = 0;
  // The folder of the program's file, without a final '\'.
  virtual std::wstring programFolder() = 0;
  // Opens an existing folder in the shell: 0, or an error code (3 when it is
  // not a folder; nothing else is ever run).
  virtual int openFolder(const std::wstring& path) = 0;
  // The file dialog with the page's filter ("Files (*.wim)|*.wim|..."); the
  // chosen path, or empty when cancelled.
  virtual std::wstring selectFile(const std::wstring& filter) = 0;
  // Whether a file (or a folder, when `folder`) of this name is beside the
  // program.
  virtual bool programItemExists(const std::wstring& name, bool folder) = 0;
};

// The rows that start workers or read their results, wired by the rooms that
// build them. A row whose hook is empty is left out of the table, so the page
// sees a missing method rather than a call that does nothing. The job rows'
// hooks return what the page gets: 0 when the job started, kJobRefused
// (app/job_rows.h) when another job still runs.
struct WorkerRows {
  std::function<int(const std::wstring& installSource)> getInstallName;
  std::function<int(std::vector<std::wstring> arguments)> makeWinToGo;
  std::function<int(std::vector<std::wstring> arguments)> makePE;
  std::function<void()> checkPEAutoRun;
  std::function<std::wstring()> getSourcePath;
  std::function<ScriptValue()> getRecoveryPE;
  std::function<int(const std::wstring& url, const std::wstring& folder)> downloadFile;
  // The page's argument as it came; the power room checks it.
  std::function<int(const ScriptValue& code)> powerOperate;
  // The page's title, offered by a test build that names itself.
  std::function<std::wstring()> getViewTitle;
};

struct NativeCallServices {
  NativeSystem& system;
  ProfileFile& settings;  // ".\config.ini": the language
  StopRequests& stops;
  Notifier& notifier;
  ProfileFile& downloadSettings;  // the config.ini beside the program: [DOWNLOAD]
};

NativeCallTable buildNativeCallTable(NativeCallServices services, WorkerRows workers);

// The Stop row: "download" in any case sets the download stop request; any
// other kind sets the job stop request and sends LoadingStopWin(1) (a failure
// of that page function is logged). Returns 0.
int Stop(const std::wstring& kind, StopRequests& stops, Notifier& notifier);

}  // namespace velmora
