/*
 * Builds the main frame. The constructor wires the settings, the native call table and the engine
 * host, prepares the program log before the engine view exists, and then creates the view,
 * publishes itself through mainFrame(), scans recovery images and starts a disk refresh. Rows that
 * start jobs all go through startJob on the single gate m_jobs. Each job body captures this or its
 * own copy of the services it needs. The page state is pushed to the current view whenever the
 * gate's state changes.
 */
#include "app/main_frame_win32.h"

#include <utility>

#include "app/program_tools.h"
#include "app/startup.h"
#include "common/paths.h"
#include "common/stop_requests.h"
#include "console/console_runner_win32.h"
#include "disk/disk_inventory.h"
#include "disk/system_disks.h"
#include "image/install_info_win32.h"
#include "log/program_log.h"
#include "migration/download_sources.h"
#include "migration/migration_system_win32.h"
#include "migration/pe_builder.h"
#include "power/power_operate.h"
#include "wintogo/wintogo_job.h"
#include "wintogo/wintogo_system_win32.h"

namespace velmora {

namespace {
// Stored only at the end of the constructor, so mainFrame() gives null until the frame is fully
// wired.
std::atomic<MainFrame*> g_mainFrame{nullptr};

std::wstring downloadSettingsPath() { return programFolder() + L"\\" + kDownloadSettingsFileName; }
}  // namespace

MainFrame* mainFrame() { return g_mainFrame.load(); }

namespace {

// Fills in only the inventory and protected-disk functions the setup leaves empty, using the
// system ones; m_winToGoSystem and m_refresh take the result.
ProgramSetup withDefaults(ProgramSetup setup) {
  if (!setup.buildInventory) setup.buildInventory = buildDiskInventory;
  if (!setup.protectedDisks) setup.protectedDisks = readProtectedDisks;
  return setup;
}

}  // namespace

// workerRows() runs during member initialisation and reads m_setup, m_installSource, m_disks and
// m_winToGoSystem at once, so those members must be initialised before m_calls.
MainFrame::MainFrame(const EngineApi& engine, EngineArchive* archive, HMODULE module, ProgramSetup setup)
    : m_engine(engine),
      m_setup(withDefaults(std::move(setup))),
      m_winToGoSystem(m_setup.buildInventory, m_setup.protectedDisks),
      m_settings(kSettingsFile),
      m_downloadSettings(downloadSettingsPath()),
      m_resources(module),
      m_notifier(engine),
      m_stateNotifier(m_notifier, m_jobs),
      m_calls(buildNativeCallTable({m_system, m_settings, stopRequests(), m_stateNotifier, m_downloadSettings},
                                   workerRows())),
      m_host(engine, archive, m_resources, m_calls),
      m_refresh(m_disks, m_stateNotifier, m_setup.buildInventory, m_setup.protectedDisks,
                // The PE auto-run check runs after the first refresh once it exists.
                std::function<void()>()),
      m_download(m_stateNotifier, stopRequests(), DownloadOptions{downloadCaFile(m_downloadSettings)}) {
  m_host.onUsbRefresh([this] { m_refresh.start(); });
  // Clearing m_view makes the state publisher drop its writes once the engine reports the view
  // destroyed.
  m_host.onDestroyed([this] { m_view.store(nullptr); });
  // A job keeps the program running when its page goes.
  m_host.onBusy([this] { return m_jobs.busy(); });

  // The log first, so that what the engine reports while it creates the
  // view (a port it cannot bind, a window it cannot create) is kept.
  prepareProgramLog(programFolder());
  logProgramVersion();
  // The setup's start lines are logged only after prepareProgramLog, so they land in the prepared
  // log.
  for (const auto& line : m_setup.startLines) logDebug("%s", line.c_str());
  const auto besideProgram = [this](const std::wstring& name, bool folder) {
    return m_system.programItemExists(name, folder);
  };
  logDebug("%s", programToolsLogLine(besideProgram).c_str());
  logDownloadSettings(m_downloadSettings, downloadSettingsPath());

  const EngineHost host = m_host.engineHost();
  EngineView* view = m_engine.createView(ENGINE_VIEW_MAIN, &host);
  m_view.store(view);
  if (m_setup.viewCreated) m_setup.viewCreated(m_engine, view);
  m_notifier.attach(view);
  // What a page that connects learns first: published to the engine before
  // each notification that changes it goes out.
  m_stateNotifier.setPublisher([this](const std::string& state) {
    // The view is read anew on each publish, so a publish after destruction does nothing.
    if (EngineView* current = m_view.load()) m_engine.setPageState(current, state.data(), state.size());
  });
  // Any change of the job gate's state republishes the page state.
  m_jobs.setObserver([this](const JobGate::State&) { m_stateNotifier.publish(); });
  g_mainFrame.store(this);

  // Recovery images are scanned synchronously, before the first refresh starts.
  scanRecoveryImages();
  m_refresh.start();
}

int MainFrame::startJobRow(const char* name, std::function<void()> body) {
  return startJob(m_jobs, name, std::move(body));
}

WorkerRows MainFrame::workerRows() {
  WorkerRows rows;
  // Answers from the images scanned at construction; this row starts no job.
  rows.getRecoveryPE = [this] { return recoveryPeValue(m_recoveryImages); };
  rows.getInstallName = [this](const std::wstring& path) {
    return startJobRow("GetInstallName", [this, path] {
      runInstallInfo(systemInstallInfoServices(m_installSource, m_disks, m_stateNotifier), path);
    });
  };
  rows.downloadFile = [this](const std::wstring& url, const std::wstring& folder) {
    return startJobRow("DownloadFile", [this, url, folder] { m_download.run(url, folder); });
  };
  rows.makePE = [this](std::vector<std::wstring> arguments) {
    return startJobRow("MakePE", [this, arguments = std::move(arguments)]() mutable {
      ThreadMakePE(systemPeBuilderServices(m_disks, m_stateNotifier), std::move(arguments));
    });
  };
  rows.getSourcePath = [this] { return systemSourcePath(m_disks); };
  rows.powerOperate = [](const ScriptValue& code) { return PowerOperate(code); };
  // Built once here and copied into the row and into each job. The boot store comes from the setup
  // when one is given, otherwise from the system.
  const WinToGoServices winToGo{m_stateNotifier,
                                stopRequests(),
                                m_disks,
                                m_installSource,
                                systemConsoleRunners(),
                                systemClock(),
                                m_winToGoSystem,
                                m_setup.bootStore ? *m_setup.bootStore : systemBootStoreSystem(),
                                rows.getSourcePath};
  rows.makeWinToGo = [this, winToGo](std::vector<std::wstring> arguments) {
    return startJobRow("MakeWinToGo", [winToGo, arguments = std::move(arguments)]() mutable {
      ThreadMakeWinToGo(winToGo, std::move(arguments));
    });
  };
  // The view-title row exists only when the setup names a title; adjustRows runs last and may
  // change any row.
  if (!m_setup.viewTitle.empty()) rows.getViewTitle = [title = m_setup.viewTitle] { return title; };
  if (m_setup.adjustRows) m_setup.adjustRows(rows);
  return rows;
}

void MainFrame::scanRecoveryImages() {
  DiskInventory disks;
  {
    // The window's own list is not changed; the lock keeps the inventory
    // from being built twice at once.
    std::lock_guard<std::mutex> guard(m_disks.lock);
    m_setup.buildInventory(disks);
  }
  // The scan runs on the local copy, outside the lock.
  m_recoveryImages = velmora::scanRecoveryImages(disks, systemDirectoryLister());
}

}  // namespace velmora
