// MainFrame: the program's one main window object. It owns the view and the
// state the workers share (the disk list and its lock, the recovery image
// list), the native call table and the notifier that reaches the page. It
// is never destroyed: workers may use it until the process ends.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <vector>

#include "app/job_rows.h"
#include "app/native_call_table.h"
#include "app/native_system_win32.h"
#include "app/page_host.h"
#include "app/page_notifier.h"
#include "app/page_state.h"
#include "app/program_setup.h"
#include "app/resource_loader_win32.h"
#include "common/job_gate.h"
#include "common/profile_file_win32.h"
#include "disk/recovery_scan.h"
#include "disk/usb_disk_list.h"
#include "engine/engine_api.h"
#include "image/install_source.h"
#include "migration/pe_download.h"
#include "wintogo/wintogo_system_win32.h"

namespace velmora {

class MainFrame {
 public:
  // Prepares the program log and writes its version line, creates the view,
  // scans for recovery images and starts the first USB disk list refresh.
  // `setup` says where the disks come from; a test build changes it
  // (app/program_setup.h).
  MainFrame(const EngineApi& engine, EngineArchive* archive, HMODULE module, ProgramSetup setup = {});
  MainFrame(const MainFrame&) = delete;
  MainFrame& operator=(const MainFrame&) = delete;

  // Null when the view could not be created, or after it was destroyed.
  EngineView* view() const { return m_view.load(); }
  // The notifier workers report through: it reaches the view and keeps the
  // state a page that connects learns first.
  Notifier& notifier() { return m_stateNotifier; }
  JobGate& jobs() { return m_jobs; }
  DiskList& diskList() { return m_disks; }
  InstallSource& installSource() { return m_installSource; }
  const std::vector<RecoveryImage>& recoveryImages() const { return m_recoveryImages; }

 private:
  WorkerRows workerRows();
  // A job row: runs `body` on the job gate's worker thread unless a job runs
  // (then logs the refusal); what the row answers the page (app/job_rows.h).
  int startJobRow(const char* name, std::function<void()> body);
  void scanRecoveryImages();

  const EngineApi& m_engine;
  // Before the call table, which is built from it.
  const ProgramSetup m_setup;
  // The Windows To Go job's system calls, with the disks of the setup.
  Win32WinToGoSystem m_winToGoSystem;
  Win32NativeSystem m_system;
  Win32ProfileFile m_settings;
  Win32ProfileFile m_downloadSettings;
  Win32ResourceLoader m_resources;
  PageNotifier m_notifier;
  JobGate m_jobs;
  PageStateNotifier m_stateNotifier;
  NativeCallTable m_calls;
  PageHost m_host;
  DiskList m_disks;
  InstallSource m_installSource;
  std::vector<RecoveryImage> m_recoveryImages;
  UsbDiskListRefresh m_refresh;
  PeDownload m_download;
  std::atomic<EngineView*> m_view{nullptr};
};

// The main window, set when it is created and never cleared; null before.
MainFrame* mainFrame();

}  // namespace velmora
