// What differs between the shipped program and a test build made from the
// same sources: where the disk inventory comes from, which disks are
// protected, and the few extras a test build adds. The shipped Velmora.exe
// uses the defaults (the system's own disks, nothing added).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/native_call_table.h"
#include "disk/usb_disk_list.h"
#include "engine/engine_api.h"
#include "wintogo/wintogo_system.h"

namespace velmora {

struct ProgramSetup {
  // Appends this machine's disks to an empty inventory. Empty: the system's
  // inventory pass (buildDiskInventory).
  std::function<void(DiskInventory&)> buildInventory;
  // The disks never offered or wiped. Empty: readProtectedDisks.
  std::function<ProtectedDisks()> protectedDisks;
  // The Windows To Go job's registry hive edit of the boot stores. Null:
  // the system's (Wine cannot load hive files, so a test build hands in its own).
  BootStoreSystem* bootStore = nullptr;
  // Runs on the worker rows once they are wired, before the table is built.
  std::function<void(WorkerRows&)> adjustRows;
  // Runs once the view exists (it may be null), before the first page.
  std::function<void(const EngineApi& engine, EngineView* view)> viewCreated;
  // Lines for the program log, written right after the version line.
  std::vector<std::string> startLines;
  // The page's title; empty keeps the page's own.
  std::wstring viewTitle;
};

}  // namespace velmora
