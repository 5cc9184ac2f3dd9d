// The USB disk list: which disks the user may choose as a target, sent to the
// page as RefreshUDiskInfo after every rebuild of the shared disk list.
#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <set>

#include "common/notifier.h"
#include "common/script_value.h"
#include "disk/disk_inventory.h"

namespace velmora {

// The main window's disk list and the lock every reader and writer takes.
struct DiskList {
  std::mutex lock;
  DiskInventory disks;
};

// The disks that must never be offered or wiped: those holding the running
// system and the program's own folder; every disk when that cannot be told.
class ProtectedDisks {
 public:
  ProtectedDisks() = default;
  ProtectedDisks(std::initializer_list<std::uint32_t> numbers) : m_numbers(numbers) {}

  void insert(std::uint32_t diskNumber) { m_numbers.insert(diskNumber); }
  void protectEveryDisk() { m_everyDisk = true; }

  bool covers(std::uint32_t diskNumber) const { return m_everyDisk || m_numbers.count(diskNumber) != 0; }
  // 1 when the disk is protected, as a set's count.
  std::size_t count(std::uint32_t diskNumber) const { return covers(diskNumber) ? 1 : 0; }
  bool protectsEveryDisk() const { return m_everyDisk; }
  // The disks named one by one (all of them matter only without protectsEveryDisk).
  const std::set<std::uint32_t>& numbers() const { return m_numbers; }
  bool empty() const { return !m_everyDisk && m_numbers.empty(); }
  bool operator==(const ProtectedDisks& other) const {
    return m_everyDisk == other.m_everyDisk && m_numbers == other.m_numbers;
  }

 private:
  std::set<std::uint32_t> m_numbers;
  bool m_everyDisk = false;
};

// A target: not dynamic, not the group entry, reports a hot-plug or removable
// flag, and holds neither the running system nor the program.
bool isUsbTarget(const DiskInfo& disk, const ProtectedDisks& protectedDisks);

// The RefreshUDiskInfo argument: [model, size as "%lld", mount paths or
// undefined, disk number] per target disk in list order; integer 0 when none.
ScriptValue usbDiskListArgument(const DiskInventory& disks, const ProtectedDisks& protectedDisks);

class UsbDiskListRefresh {
 public:
  using InventoryBuilder = std::function<void(DiskInventory&)>;
  using ProtectedDisksReader = std::function<ProtectedDisks()>;

  // `afterFirstRefresh` runs once per process, after the first refresh
  // (the PE auto-run check); it may be empty.
  UsbDiskListRefresh(DiskList& list, Notifier& notifier, InventoryBuilder build, ProtectedDisksReader protectedDisks,
                     std::function<void()> afterFirstRefresh);

  // One refresh on the calling thread: rebuild the list under its lock, send
  // RefreshUDiskInfo, then the first time only run the after-first hook.
  void refresh();
  // One refresh on a detached thread of its own.
  void start();

 private:
  DiskList& m_list;
  Notifier& m_notifier;
  InventoryBuilder m_build;
  ProtectedDisksReader m_protectedDisks;
  std::function<void()> m_afterFirstRefresh;
  std::atomic<bool> m_firstRefreshPending{true};
};

}  // namespace velmora
