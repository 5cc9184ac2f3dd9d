// Stand-ins for the Windows To Go job's two system seams: a described
// machine (its disks, drive letters, files and INI values) and a boot store
// system whose hive calls answer as told. Both record what the job asked of
// them, in order, as short lines ("delete <path>", "copyTree <a> -> <b>").
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "wintogo/wintogo_system.h"

namespace velmora::testing {

// Stands for the job's system in memory: tests set the public fields before the job runs. Each
// inventory build and each call that would change the machine appends an event under a lock, so
// events and happened can be read from another thread.
class FakeWinToGoSystem final : public WinToGoSystem {
 public:
  std::wstring programFolderPath = L"C:\\Velmora";
  // Keys join file, section and key with '|': file "a.ini", section "S", key "K" is looked up as
  // "a.ini|S|K"; an absent key gives the fallback.
  std::map<std::wstring, int> profileValues;  // "<file>|<section>|<key>" -> value
  DiskInventory inventory;
  ProtectedDisks protectedDiskSet;
  std::vector<std::wstring> driveRoots{L"A:\\", L"C:\\", L"D:\\"};
  std::set<std::wstring> files;  // paths that exist
  // Runs on every inventory build, before it is copied out (a test can
  // change `inventory` between the job's two builds).
  std::function<void(int build)> onBuildInventory;
  // Counts the builds; the first build passes 1 to onBuildInventory.
  int inventoryBuilds = 0;

  // Returns a copy taken under the lock.
  std::vector<std::string> events() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events;
  }
  // Compares each recorded event with the whole string, exactly.
  bool happened(const std::string& event) const {
    const auto all = events();
    for (const auto& e : all) {
      if (e == event) return true;
    }
    return false;
  }

  std::wstring programFolder() override { return programFolderPath; }
  int readProfileInt(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                     int fallback) override {
    const auto found = profileValues.find(file + L"|" + section + L"|" + key);
    return found == profileValues.end() ? fallback : found->second;
  }
  // The hook runs after the count and before the copy, so whatever it changes in inventory is what
  // this build hands out.
  void buildDiskInventory(DiskInventory& out) override {
    ++inventoryBuilds;
    if (onBuildInventory) onBuildInventory(inventoryBuilds);
    record("buildInventory");
    out = inventory;
  }
  ProtectedDisks protectedDisks() override { return protectedDiskSet; }
  std::vector<std::wstring> logicalDriveRoots() override { return driveRoots; }
  bool fileExists(const std::wstring& path) override { return files.count(path) != 0; }
  // Recorded even when the path is absent; the result is then false.
  bool deleteFile(const std::wstring& path) override {
    record("delete " + toUtf8(path));
    return files.erase(path) != 0;
  }
  // These always succeed and change nothing but the event list.
  bool ensureParentDirectory(const std::wstring& path) override {
    record("ensure " + toUtf8(path));
    return true;
  }
  bool copyFileWithRetry(const std::wstring& source, const std::wstring& destination) override {
    record("copyFile " + toUtf8(source) + " -> " + toUtf8(destination));
    return true;
  }
  void copyDirectoryTree(const std::wstring& source, const std::wstring& destination) override {
    record("copyTree " + toUtf8(source) + " -> " + toUtf8(destination));
  }
  void emptyDirectoryTree(const std::wstring& directory) override { record("empty " + toUtf8(directory)); }
  void copyLogfile(const std::wstring& folder) override { record("copyLog " + toUtf8(folder)); }
  void endProcessByName(const std::wstring& name) override { record("endProcess " + toUtf8(name)); }
  void debugOutput(const std::string&) override {}

  // Public, so a test can put its own markers between the job's events.
  void record(const std::string& event) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.push_back(event);
  }

 private:
  mutable std::mutex m_lock;
  std::vector<std::string> m_events;
};

class FakeBootStoreSystem final : public BootStoreSystem {
 public:
  unsigned architecture = kProcessorArchitectureAmd64;
  bool hasRedirectionSwitch = true;
  LocalTime now{2026, 3, 7, 9, 5, 2};
  long loadResult = 0;
  // Each value write takes the front answer; once the queue is empty every write returns 0.
  std::deque<long> setResults;  // answers of the next value writes; 0 once empty
  std::vector<std::string> calls;

  unsigned nativeProcessorArchitecture() override { return architecture; }
  bool disableFsRedirection(void*& previous) override {
    calls.push_back("disableRedirection");
    // Hands back this object as the token, so revert can tell its own token from any other.
    previous = this;
    // With hasRedirectionSwitch false both disabling and reverting report failure, though each
    // call is still recorded.
    return hasRedirectionSwitch;
  }
  bool revertFsRedirection(void* previous) override {
    calls.push_back(previous == this ? "revertRedirection" : "revertRedirection(other)");
    return hasRedirectionSwitch;
  }
  void enableBackupRestorePrivileges() override { calls.push_back("privileges"); }
  LocalTime localTime() override { return now; }
  long loadHive(const std::wstring& name, const std::wstring& file) override {
    calls.push_back("load " + toUtf8(name) + " " + toUtf8(file));
    return loadResult;
  }
  long setDwordValue(const std::wstring& subkey, const std::wstring& valueName, std::uint32_t data) override {
    calls.push_back("set " + toUtf8(subkey) + " " + toUtf8(valueName) + "=" + std::to_string(data));
    if (setResults.empty()) return 0;
    const long result = setResults.front();
    setResults.pop_front();
    return result;
  }
  // Unloading always reports 0, whatever loadResult was.
  long unloadHive(const std::wstring& name) override {
    calls.push_back("unload " + toUtf8(name));
    return 0;
  }
};

}  // namespace velmora::testing
