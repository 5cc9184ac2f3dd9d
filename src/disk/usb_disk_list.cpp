/*
 * Picks the disks the user may target and sends them to the page. A refresh reads the protected
 * disks first, then rebuilds the shared list under its lock and builds the RefreshUDiskInfo
 * argument from it while still locked. After releasing the lock it calls the page, and it runs the
 * first-refresh hook once only.
 */
#include "disk/usb_disk_list.h"

#include <thread>

#include "common/text.h"
#include "log/program_log.h"

namespace velmora {

bool isUsbTarget(const DiskInfo& disk, const ProtectedDisks& protectedDisks) {
  // Any nonzero flag rules a disk out, and so does a disk that reports no hot-plug.
  if (disk.flags != 0 || !disk.reportsHotplug()) return false;
  // Why: an internal disk with hot-plug enabled in the firmware reports
  // device hot-plug too; the disk of the running system must never be offered.
  return !protectedDisks.covers(disk.deviceNumber.diskNumber);
}

ScriptValue usbDiskListArgument(const DiskInventory& disks, const ProtectedDisks& protectedDisks) {
  ScriptValue list = ScriptValue::array();
  for (const auto& disk : disks) {
    if (!isUsbTarget(disk, protectedDisks)) continue;
    // Append on the undefined value is what turns it into a list, so a disk without mount paths
    // sends undefined rather than an empty array.
    ScriptValue mountPaths;  // undefined unless a partition has a mount path
    for (const auto& partition : disk.partitions) {
      if (!partition.mountPath.empty()) mountPaths.append(ScriptValue::symbolFromAnsi(toAnsi(partition.mountPath)));
    }
    list.append(ScriptValue::array({
        ScriptValue::symbolFromAnsi(toAnsi(disk.model)),
        ScriptValue::symbolFromAnsi(std::to_string(static_cast<long long>(disk.size))),
        mountPaths,
        ScriptValue::integer(static_cast<std::int32_t>(disk.deviceNumber.diskNumber)),
    }));
  }
  return list.elements().empty() ? ScriptValue::integer(0) : list;
}

UsbDiskListRefresh::UsbDiskListRefresh(DiskList& list, Notifier& notifier, InventoryBuilder build,
                                       ProtectedDisksReader protectedDisks, std::function<void()> afterFirstRefresh)
    : m_list(list),
      m_notifier(notifier),
      m_build(std::move(build)),
      m_protectedDisks(std::move(protectedDisks)),
      m_afterFirstRefresh(std::move(afterFirstRefresh)) {}

void UsbDiskListRefresh::refresh() {
  // The protected disks are read before the lock is taken, so the system queries do not hold up
  // other readers of the list.
  const ProtectedDisks protectedDisks = m_protectedDisks();
  ScriptValue argument;
  {
    std::lock_guard<std::mutex> guard(m_list.lock);
    m_list.disks.clear();
    m_build(m_list.disks);
    argument = usbDiskListArgument(m_list.disks, protectedDisks);
  }
  try {
    // The page is called outside the lock, so a slow or blocking script call does not keep other
    // users of the list waiting. A script error is only logged, and the hook still runs.
    m_notifier.callScript("RefreshUDiskInfo", {argument});
  } catch (const ScriptError& error) {
    logDebug("RefreshUDiskInfo failed: %s", error.what());
  }
  // exchange makes exactly one refresh see true, even when refreshes run on several threads at
  // once.
  if (m_firstRefreshPending.exchange(false) && m_afterFirstRefresh) m_afterFirstRefresh();
}

void UsbDiskListRefresh::start() {
  // The thread keeps a pointer to this object, so the object must outlive any refresh that has
  // been started.
  std::thread([this] { refresh(); }).detach();
}

}  // namespace velmora
