#include "app/main_frame_win32.h"

#include "app/program_tools.h"
#include "app/startup.h"
#include "app/test_hooks.h"
#include "common/paths.h"
#include "common/stop_requests.h"
#include "disk/disk_inventory.h"
#include "disk/system_disks.h"
#include "image/install_info_win32.h"
#include "log/program_log.h"
#include "migration/download_sources.h"
#include "migration/migration_system_win32.h"
#include "migration/pe_builder.h"
#include "power/power_operate.h"

namespace velmora {

namespace {
std::atomic<MainFrame*> g_mainFrame{nullptr};
// How long the engine's test hook waits for the page to run a notification.
constexpr std::int64_t kTestHookTimeoutMs = 30000;
}  // namespace

MainFrame* mainFrame() { return g_mainFrame.load(); }

MainFrame::MainFrame(const EngineApi& engine, EngineArchive* archive, HMODULE module, bool testHooks)
    : m_engine(engine),
      m_testHooks(testHooks),
      m_settings(kSettingsFile),
      m_resources(module),
      m_notifier(engine),
      m_calls(buildNativeCallTable({m_system, m_settings, stopRequests(), m_notifier}, workerRows())),
      m_host(engine, archive, m_resources, m_calls),
      m_refresh(m_disks, m_notifier, buildDiskInventory, readProtectedDisks,
                // The PE auto-run check runs after the first refresh once it exists.
                std::function<void()>()),
      m_download(m_notifier, m_disks.lock, stopRequests(), DownloadOptions{downloadCaFile(m_settings)}) {
  m_host.onUsbRefresh([this] { m_refresh.start(); });
  m_host.onDestroyed([this] { m_view.store(nullptr); });

  // The log first, so that what the engine reports while it creates the
  // view (a port it cannot bind, a window it cannot create) is kept.
  prepareProgramLog(programFolder());
  logProgramVersion();
  const auto besideProgram = [this](const std::wstring& name, bool folder) {
    return m_system.programItemExists(name, folder);
  };
  logDebug("%s", programToolsLogLine(besideProgram).c_str());

  const EngineHost host = m_host.engineHost();
  EngineView* view = m_engine.createView(ENGINE_VIEW_MAIN, &host);
  m_view.store(view);
  if (m_testHooks) {
    logDebug(
        "test hooks are on (--test-hooks): MakeWinToGo, CheckPEAutoRun and PowerOperate only log; "
        "the page server takes test notifications. Never for real use.");
    if (view && m_engine.setOption(view, ENGINE_OPTION_TEST_HOOKS_MS, kTestHookTimeoutMs) != 0) {
      logDebug("the engine refused its test hook");
    }
  }
  m_notifier.attach(view);
  g_mainFrame.store(this);

  scanRecoveryImages();
  m_refresh.start();
}

WorkerRows MainFrame::workerRows() {
  WorkerRows rows;
  rows.getRecoveryPE = [this] { return recoveryPeValue(m_recoveryImages); };
  rows.getInstallName = [this](const std::wstring& path) {
    startInstallInfo(systemInstallInfoServices(m_installSource, m_disks, m_notifier), path);
  };
  rows.makePE = [this](std::vector<std::wstring> arguments) {
    startMakePE(systemPeBuilderServices(m_disks, m_notifier), std::move(arguments));
  };
  rows.getSourcePath = [this] { return systemSourcePath(m_disks); };
  rows.downloadFile = [this](const std::wstring& url, const std::wstring& folder) { m_download.start(url, folder); };
  rows.powerOperate = [](const ScriptValue& code) { return PowerOperate(code); };
  if (m_testHooks) useTestHookRows(rows);
  return rows;
}

void MainFrame::scanRecoveryImages() {
  DiskInventory disks;
  {
    // The window's own list is not changed; the lock keeps the inventory
    // from being built twice at once.
    std::lock_guard<std::mutex> guard(m_disks.lock);
    buildDiskInventory(disks);
  }
  m_recoveryImages = velmora::scanRecoveryImages(disks, systemDirectoryLister());
}

}  // namespace velmora
