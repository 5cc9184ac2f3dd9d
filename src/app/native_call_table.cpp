/*
 * Keeps the page's native operations as rows searched by exact name and argument count, and builds
 * the program's table of them. buildNativeCallTable first adds the fixed rows, which read system
 * facts, the language and the log through the NativeSystem and ProfileFile the services point to,
 * then adds one row for each WorkerRows hook that is set. The rows keep referring to the services'
 * objects after the build returns, so those objects must outlive the table. Stop is reached from
 * the page through its row.
 */
#include "app/native_call_table.h"

#include "app/os_version.h"
#include "app/program_tools.h"
#include "app/settings.h"
#include "app/worker_arguments.h"
#include "common/text.h"
#include "log/program_log.h"
#include "migration/download_sources.h"

namespace velmora {

namespace {

constexpr unsigned kProcessorArchitectureAmd64 = 9;

ScriptValue zero() { return ScriptValue::integer(0); }

}  // namespace

// Rows are appended without a check for duplicates; since call stops at the first match, a row
// added earlier hides a later one with the same name and count.
void NativeCallTable::add(std::string name, std::size_t argumentCount, NativeRow row) {
  m_rows.push_back({std::move(name), argumentCount, std::move(row)});
}

std::optional<ScriptValue> NativeCallTable::call(const std::string& name,
                                                 const std::vector<ScriptValue>& arguments) const {
  // A linear scan. For example "SetLang" with two arguments misses the one-argument row, and call
  // returns empty, which the page sees as an unhandled call.
  for (const auto& row : m_rows) {
    if (row.name == name && row.argumentCount == arguments.size()) return row.run(arguments);
  }
  return std::nullopt;
}

int Stop(const std::wstring& kind, StopRequests& stops, Notifier& notifier) {
  if (equalsIgnoreCaseAscii(kind, L"download")) {
    stops.requestDownloadStop();
    return 0;
  }
  stops.requestJobStop();
  // The job stop request is already set, so the worker sees it even when the page function throws.
  // Only ScriptError is caught here; any other exception leaves the row.
  try {
    notifier.callScript("LoadingStopWin", {ScriptValue::integer(1)});
  } catch (const ScriptError& error) {
    logDebug("LoadingStopWin failed: %s", error.what());
  }
  return 0;
}

// The services are taken by value, but their members are references, so the rows capture the
// objects those references name.
NativeCallTable buildNativeCallTable(NativeCallServices services, WorkerRows workers) {
  NativeCallTable table;
  NativeSystem& system = services.system;
  ProfileFile& settings = services.settings;

  table.add("GetOsVersion", 0, [&system](const auto&) {
    const auto version = system.ntVersion();
    // windowsVersionClass turns the numbers into the page's class, for example 10.0.22000 into 11.
    return ScriptValue::integer(windowsVersionClass(version.major, version.minor, version.build));
  });
  table.add("Is64BitOS", 0, [&system](const auto&) {
    // Only the x64 value gives true; any other architecture gives false.
    return ScriptValue::boolean(system.nativeProcessorArchitecture() == kProcessorArchitectureAmd64);
  });
  table.add("GetLang", 0, [&settings](const auto&) { return ScriptValue::string(GetLang(settings)); });
  table.add("SetLang", 1, [&settings](const auto& arguments) {
    return ScriptValue::integer(SetLang(settings, arguments[0].text()));
  });
  table.add("GetProductVersion", 0, [&system](const auto&) {
    const auto version = system.programFileVersion();
    // With no readable version the page gets false instead of a string, so it must accept either
    // type.
    return version ? ScriptValue::string(fromAnsi(*version)) : ScriptValue::boolean(false);
  });
  // Answers an empty string without touching any log file.
  table.add("InitLogfile", 0, [](const auto&) { return ScriptValue::string(L""); });
  table.add("WriteHtmlLog", 1, [&system](const auto& arguments) {
    return ScriptValue::integer(system.writeHtmlLog(arguments[0].text()));
  });
  table.add("OpenLogFilePath", 0, [&system](const auto&) { return ScriptValue::integer(system.openLogFilePath()); });
  table.add("CopyLogfile", 1,
            [&system](const auto& arguments) { return ScriptValue::integer(system.copyLogfile(arguments[0].text())); });
  table.add("GetMachineInfo", 0, [&system](const auto&) {
    const auto info = system.machineInfo();
    // Always three strings in the order user, machine, domain; each is empty when its lookup
    // failed.
    return ScriptValue::array(
        {ScriptValue::string(info.user), ScriptValue::string(info.machine), ScriptValue::string(info.domain)});
  });
  table.add("GetProgramFolder", 0, [&system](const auto&) { return ScriptValue::string(system.programFolder()); });
  table.add("OpenFolder", 1, [&system](const auto& arguments) {
    return ScriptValue::integer(system.openFolder(arguments[0].text()));
  });
  table.add("SelectFile", 1,
            [&system](const auto& arguments) { return ScriptValue::string(system.selectFile(arguments[0].text())); });
  // The tools beside the program that are not there, so that the page can
  // say what is missing before it starts a feature that needs one.
  table.add("GetMissingTools", 0, [&system](const auto&) {
    // Adapts NativeSystem to the callback missingProgramTools takes.
    const auto exists = [&system](const std::wstring& item, bool folder) {
      return system.programItemExists(item, folder);
    };
    std::vector<ScriptValue> names;
    for (const auto& name : missingProgramTools(exists)) names.push_back(ScriptValue::string(name));
    return ScriptValue::array(std::move(names));
  });
  // The PE package address for this system's architecture, from the
  // settings beside the program; empty while it is only a placeholder, so
  // that the page offers no download that cannot work.
  table.add("GetPeDownloadUrl", 0, [&system, &downloadSettings = services.downloadSettings](const auto&) {
    // The flag chooses the x64 address when the native architecture is x64.
    const std::wstring url =
        peDownloadUrl(downloadSettings, system.nativeProcessorArchitecture() == kProcessorArchitectureAmd64);
    return ScriptValue::string(isPlaceholderDownloadUrl(url) ? std::wstring() : url);
  });
  table.add("Stop", 1, [services](const auto& arguments) {
    return ScriptValue::integer(Stop(arguments[0].text(), services.stops, services.notifier));
  });

  // Each hook is copied into its row. Without a hook the name is never added, so a page call to it
  // returns empty rather than 0.
  if (auto start = workers.getInstallName) {
    table.add("GetInstallName", 1,
              [start](const auto& arguments) { return ScriptValue::integer(start(installSourcePath(arguments[0]))); });
  }
  if (auto start = workers.makeWinToGo) {
    table.add("MakeWinToGo", 3, [start](const auto& arguments) {
      return ScriptValue::integer(start(makeWinToGoArguments(arguments[0], arguments[1], arguments[2])));
    });
  }
  if (auto start = workers.makePE) {
    table.add("MakePE", 2, [start](const auto& arguments) {
      return ScriptValue::integer(start(makePEArguments(arguments[0], arguments[1])));
    });
  }
  if (auto check = workers.checkPEAutoRun) {
    table.add("CheckPEAutoRun", 0, [check](const auto&) {
      // The row answers 0 whatever the check did; any result reaches the page some other way.
      check();
      return zero();
    });
  }
  if (auto read = workers.getSourcePath) {
    table.add("GetSourcePath", 0, [read](const auto&) { return ScriptValue::string(read()); });
  }
  if (auto read = workers.getRecoveryPE) {
    // The hook builds the page's value itself; it is passed on unchanged.
    table.add("GetRecoveryPE", 0, [read](const auto&) { return read(); });
  }
  if (auto start = workers.downloadFile) {
    table.add("DownloadFile", 2, [start](const auto& arguments) {
      return ScriptValue::integer(start(arguments[0].text(), arguments[1].text()));
    });
  }
  if (auto title = workers.getViewTitle) {
    table.add("GetViewTitle", 0, [title](const auto&) { return ScriptValue::string(title()); });
  }
  if (auto operate = workers.powerOperate) {
    table.add("PowerOperate", 1, [operate](const auto& arguments) {
      // The raw argument goes to the hook unchecked here.
      return ScriptValue::integer(operate(arguments[0]));
    });
  }
  return table;
}

}  // namespace velmora
