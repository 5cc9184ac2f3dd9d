// The boot files and stores: the copy rows, the store variant rule, every
// bcdedit command in order, the identifiers and result codes, and the
// system-store flag written through the hive seam.
//
// Why a fake hive seam: Wine refuses real registry hive files (it loads
// only its own text format), so the load-set-unload sequence is checked on
// a stand-in that answers as the system would.
#include "wintogo/boot_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "manual_clock.h"
#include "wintogo_scenario.h"

namespace velmora {
namespace {

using ::testing::ElementsAre;
using testing::FakeBootStoreSystem;
using testing::ManualClock;
using testing::ScriptedConsole;

// Both store paths are on the same partition; only kUefiStore holds the EFI\Microsoft\Boot segment
// that isUefiStore looks for, so the store path alone picks the command variant.
const std::string kBiosStore = "\\\\?\\Harddisk1Partition1\\Boot\\BCD";
const std::string kUefiStore = "\\\\?\\Harddisk1Partition1\\EFI\\Microsoft\\Boot\\BCD";
// storeCommands puts these identifiers into every /set line after the create commands, so they
// must be the ones the scripted bcdedit answers with; CreateBcdStore has to read them from the
// console output.
const std::string kResume = "{11111111-2222-3333-4444-555555555555}";
const std::string kLoader = "{66666666-7777-8888-9999-000000000000}";

// Nine rows in order. The BIOS side ends with bootmgr copied from Boot up to the partition root as
// a single file, then the UEFI rows follow. Every row's progress value is asserted, and the last
// two rows carry 0.
TEST(BootCopyRowsTest, BiosThenUefiFilesWithTheirProgress) {
  const auto rows = bootCopyRows(L'E', L"\\\\?\\Harddisk1Partition1");
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[0].source, L"E:\\Windows\\Boot\\PCAT");
  EXPECT_EQ(rows[0].destination, L"\\\\?\\Harddisk1Partition1\\Boot");
  EXPECT_EQ(rows[3].source, L"\\\\?\\Harddisk1Partition1\\Boot\\bootmgr");
  EXPECT_EQ(rows[3].destination, L"\\\\?\\Harddisk1Partition1\\bootmgr");
  EXPECT_EQ(rows[3].how, BootCopy::How::kFile);
  EXPECT_EQ(rows[4].destination, L"\\\\?\\Harddisk1Partition1\\EFI\\Microsoft\\Boot");
  EXPECT_EQ(rows[8].source, L"\\\\?\\Harddisk1Partition1\\EFI\\Microsoft\\Boot\\bootmgr.efi");
  EXPECT_EQ(rows[8].destination, L"\\\\?\\Harddisk1Partition1\\EFI\\Boot\\bootx86.efi");
  // Collecting the progress values lets one ElementsAre check all nine values and their order.
  std::vector<int> progress;
  for (const auto& row : rows) progress.push_back(row.progress);
  EXPECT_THAT(progress, ElementsAre(81, 82, 83, 84, 86, 87, 88, 0, 0));

  // The fallback loaders are copied only into a folder that could be made.
  testing::FakeWinToGoSystem system;
  // On the fake system row 7 produces two events in order: an ensure of the destination path, then
  // the copyFile from bootmgfw.efi to bootx64.efi.
  copyBootRow(system, rows[7]);
  EXPECT_THAT(system.events(), ElementsAre("ensure \\\\?\\Harddisk1Partition1\\EFI\\Boot\\bootx64.efi",
                                           "copyFile \\\\?\\Harddisk1Partition1\\EFI\\Microsoft\\Boot\\bootmgfw.efi -> "
                                           "\\\\?\\Harddisk1Partition1\\EFI\\Boot\\bootx64.efi"));
}

// A lower-case path passes, so the match ignores case. A path that begins with the segment is
// rejected, and "EFIBOOT" without the separators does not match.
TEST(BcdStoreVariantTest, UefiOnlyWithEfiAfterTheFirstCharacter) {
  EXPECT_TRUE(isUefiStore(kUefiStore));
  EXPECT_TRUE(isUefiStore("x\\efi\\microsoft\\boot\\bcd"));
  EXPECT_FALSE(isUefiStore(kBiosStore));
  EXPECT_FALSE(isUefiStore("\\EFI\\Microsoft\\Boot\\BCD"));  // only at position 0
  EXPECT_FALSE(isUefiStore("C:\\EFIBOOT\\BCD"));
}

// Rebuilds every line CreateBcdStore must type into cmd: chcp, createstore, then the resume entry,
// the OS loader, the boot manager and the fixed entries. uefi changes only the variant lines.
// device appears only in the {bootmgr} and {memdiag} settings; the resume and loader entries
// always use partition E:.
std::vector<std::string> storeCommands(const std::string& store, bool uefi, const std::string& device) {
  // Every command after createstore names the store in quotes; createstore takes it unquoted,
  // which is why the helper is not used there.
  const auto on = [&store](const std::string& rest) { return "bcdedit /store \"" + store + "\" " + rest; };
  // sentLines is compared byte for byte, so the double space in "/create  /d" must stay.
  std::vector<std::string> lines{
      "chcp 437",
      "bcdedit /createstore " + store,
      on("/create  /d \"Windows Resume Application\" /application RESUME"),
      on("/set " + kResume + " device partition=\"E:\""),
  };
  // UEFI adds isolatedcontext and pae to the .efi resume path; BIOS sends only the .exe path, so
  // the BIOS list is two lines shorter from here.
  if (uefi) {
    lines.push_back(on("/set " + kResume + " path \"\\Windows\\system32\\winresume.efi\""));
    lines.push_back(on("/set " + kResume + " isolatedcontext Yes"));
    lines.push_back(on("/set " + kResume + " pae Yes"));
  } else {
    lines.push_back(on("/set " + kResume + " path \"\\Windows\\system32\\winresume.exe\""));
  }
  // Each setting starts with its own space because kResume is appended with none; the eight
  // settings go out in this fixed order.
  for (const char* rest :
       {" inherit \"{1afa9c49-16ab-4a5c-901b-212802da9460}\"", " locale en-US", " recoveryenabled \"Yes\"",
        " allowedinmemorysettings \"0x15000075\"", " filedevice partition=\"E:\"", " filepath \"\\hiberfil.sys\"",
        " bootmenupolicy \"Standard\"", " debugoptionenabled \"No\""}) {
    lines.push_back(on("/set " + kResume + rest));
  }
  // The loader's create line puts /application before /d and uses one space, unlike the resume
  // entry's line.
  lines.push_back(on("/create /application osloader /d \"Windows Boot Load\""));
  lines.push_back(on("/set " + kLoader + " device partition=\"E:\""));
  lines.push_back(on("/set " + kLoader + " locale en-US"));
  if (uefi) {
    lines.push_back(on("/set " + kLoader + " path \"\\Windows\\system32\\winload.efi\""));
    lines.push_back(on("/set " + kLoader + " isolatedcontext Yes"));
    lines.push_back(on("/set " + kLoader + " inherit \"{6efb52bf-1766-41db-a6b3-0ee5eff72bd7}\""));
  } else {
    lines.push_back(on("/set " + kLoader + " path \"\\Windows\\system32\\winload.exe\""));
    lines.push_back(on("/set " + kLoader + " integrityservices \"Enable\""));
  }
  // A std::string vector is used because one entry is joined with kResume at run time.
  for (const std::string& rest :
       std::vector<std::string>{" recoveryenabled \"Yes\"", " allowedinmemorysettings \"0x15000075\"",
                                " osdevice partition=\"E:\"", " systemroot \"\\Windows\"",
                                " resumeobject \"" + kResume + "\"", " nx \"OptIn\"", " bootmenupolicy \"Standard\""}) {
    lines.push_back(on("/set " + kLoader + rest));
  }
  lines.push_back(on("/delete {9dea862c-5cdd-4e70-acc1-f32b344d4795} /f"));
  lines.push_back(on("/create {bootmgr} /d \"Windows Boot Manager\""));
  lines.push_back(on("/set {bootmgr} device partition=\"" + device + "\""));
  // Each variant sends exactly one line here, a bootmgfw.efi path for UEFI or integrityservices
  // for BIOS, so the later lines sit at the same offset in both.
  lines.push_back(uefi ? on("/set {bootmgr} path \\EFI\\Microsoft\\Boot\\bootmgfw.efi")
                       : on("/set {bootmgr} integrityservices \"Enable\""));
  // These entries have no leading space because the prefix already ends with one. "displayorder  "
  // and "timeout  30" keep their double spaces, and the failure test uses "timeout  30" as the
  // last line of the final batch.
  for (const std::string& rest : std::vector<std::string>{
           "locale en-US", "inherit \"{7ea2e1ac-2e61-4728-aaa3-896d9d0a9f0e}\"", "default \"" + kLoader + "\"",
           "resumeobject \"" + kResume + "\"", "displayorder  \"" + kLoader + "\"",
           "toolsdisplayorder  \"{b2721d73-1db4-4c62-bf78-c548a880142d}\"", "timeout  30"}) {
    lines.push_back(on("/set {bootmgr} " + rest));
  }
  lines.push_back(on("/create {resumeloadersettings}"));
  lines.push_back(on("/set {resumeloadersettings} inherit {7ea2e1ac-2e61-4728-aaa3-896d9d0a9f0e}"));
  // Unlike the quoted {bootmgr} device, this one is unquoted; with an empty device it ends in a
  // bare "partition=".
  lines.push_back(on("/set {memdiag} device partition=" + device));
  lines.push_back(on("/set {memdiag} badmemoryaccess Yes"));
  lines.push_back(on("/create {badmemory}"));
  lines.push_back(on("/set {globalsettings} inherit {badmemory} /addlast"));
  lines.push_back(on("/delete {7619dcc8-fafe-11d9-b411-000476eba25f}"));
  return lines;
}

// Both variants run on fresh consoles. All lines go through a single cmd run, and a built store
// still sets the stop flag and closes the run.
TEST(CreateBcdStoreTest, SendsEveryCommandOfItsVariantInOrder) {
  for (const bool uefi : {false, true}) {
    SCOPED_TRACE(uefi ? "UEFI" : "BIOS");
    ScriptedConsole console;
    testing::scriptCommandInterpreter(console);
    testing::scriptBcdedit(console);
    ManualClock clock;
    const std::string store = uefi ? kUefiStore : kBiosStore;
    // Drive letter E becomes partition="E:" in the entry settings; the device path goes only into
    // the boot manager and memdiag lines.
    EXPECT_EQ(CreateBcdStore(console, clock, store, L'E', "\\Device\\HarddiskVolume7"), kBcdStoreBuilt);
    ASSERT_EQ(console.runCount(), 1u);
    EXPECT_EQ(console.run(0).commandLine, L"cmd");
    EXPECT_EQ(console.run(0).sentLines(), storeCommands(store, uefi, "\\Device\\HarddiskVolume7"));
    EXPECT_TRUE(console.run(0).stopRequested);
    EXPECT_TRUE(console.run(0).closed);
  }
}

// An empty device is not rejected: the store is still built, with partition="" for {bootmgr} and
// "partition=" for {memdiag}.
TEST(CreateBcdStoreTest, AnEmptyDevicePathStillBuildsTheStore) {
  ScriptedConsole console;
  testing::scriptCommandInterpreter(console);
  testing::scriptBcdedit(console);
  ManualClock clock;
  EXPECT_EQ(CreateBcdStore(console, clock, kBiosStore, L'E', ""), kBcdStoreBuilt);
  EXPECT_EQ(console.run(0).sentLines(), storeCommands(kBiosStore, false, ""));
}

// Each case overrides one bcdedit answer before the default scripts are added, so its rule wins as
// the first one with uses left. lastSent proves nothing was sent after the failing command.
TEST(CreateBcdStoreTest, MissingIdentifiersAndPromptsHaveTheirCodes) {
  struct Case {
    const char* name;
    std::function<void(ScriptedConsole&)> arrange;
    int code;
    std::string lastSent;
    bool pausedAtEnd;  // stop flag and a pause before closing
  };
  // An answer with no '{', or with '}' before '{', gives kBcdStoreNoIdentifier. That closes
  // without the stop flag after the resume entry but with it after the loader. An answer missing
  // its prompt, or no answer at all, gives kBcdStoreNoPrompt.
  const std::vector<Case> cases{
      {"no '{' after the resume entry",
       [](ScriptedConsole& c) { c.after("/application RESUME", {testing::cmdAnswer("The entry was created.")}); },
       kBcdStoreNoIdentifier,
       "bcdedit /store \"" + kBiosStore +
           "\" /create  /d \"Windows Resume Application\" "
           "/application RESUME",
       false},
      {"'}' before '{'", [](ScriptedConsole& c) { c.after("/application RESUME", {testing::cmdAnswer("} odd {")}); },
       kBcdStoreNoIdentifier,
       "bcdedit /store \"" + kBiosStore +
           "\" /create  /d \"Windows Resume Application\" "
           "/application RESUME",
       false},
      {"no '{' after the loader entry",
       [](ScriptedConsole& c) { c.after("/application osloader", {testing::cmdAnswer("Created.")}); },
       kBcdStoreNoIdentifier,
       "bcdedit /store \"" + kBiosStore + "\" /create /application osloader /d \"Windows Boot Load\"", true},
      {"no prompt after the resume entry", [](ScriptedConsole& c) { c.after("/application RESUME", {"{1}"}); },
       kBcdStoreNoPrompt,
       "bcdedit /store \"" + kBiosStore +
           "\" /create  /d \"Windows Resume Application\" "
           "/application RESUME",
       true},
      {"a command of the last batch never returns", [](ScriptedConsole& c) { c.after("timeout  30", {}); },
       kBcdStoreNoPrompt, "bcdedit /store \"" + kBiosStore + "\" /set {bootmgr} timeout  30", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedConsole console;
    c.arrange(console);
    testing::scriptCommandInterpreter(console);
    testing::scriptBcdedit(console);
    ManualClock clock;
    EXPECT_EQ(CreateBcdStore(console, clock, kBiosStore, L'E', "\\Device\\HarddiskVolume7"), c.code);
    // The failing command is the last line recorded, so the run went no further once a step
    // failed.
    EXPECT_EQ(console.run(0).sentLines().back(), c.lastSent);
    EXPECT_EQ(console.run(0).stopRequested, c.pausedAtEnd);
    EXPECT_TRUE(console.run(0).closed);
  }
}

// ChangeBCDSystem loads the store under a key named from the fake's local time and writes
// Description System=1. It retries once when the first write returns nonzero, and unloads after
// any successful load whatever the writes returned.
TEST(ChangeBcdSystemTest, LoadsSetsOnceMoreOnFailureAndUnloads) {
  struct Case {
    const char* name;
    long load;
    std::deque<long> sets;
    bool result;
    int setCalls;
  };
  // sets holds the queued write results; an empty queue means the write succeeds, as the first
  // case shows. load is the result of the load call.
  const std::vector<Case> cases{
      {"first write", 0, {}, true, 1},
      {"second write", 0, {5}, true, 2},
      {"both writes fail", 0, {5, 5}, false, 2},
      {"the store cannot be loaded", 1017, {}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBootStoreSystem system;
    // The key name is "xsd_" plus the year, then month, day, hour, minute and second, each
    // zero-padded to two digits, as the expected strings show.
    system.now = LocalTime{2026, 12, 1, 23, 4, 9};
    // A nonzero load result (1017 here) ends the call before any write and without an unload.
    system.loadResult = c.load;
    system.setResults = c.sets;
    EXPECT_EQ(ChangeBCDSystem(system, kUefiStore), c.result);
    ASSERT_FALSE(system.calls.empty());
    EXPECT_EQ(system.calls.front(), "load xsd_20261201_230409 " + kUefiStore);
    // Counting the exact set string checks the retry: one write on success, two when the first
    // returns 5, and still only two when both fail.
    EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), "set xsd_20261201_230409\\Description System=1"),
              c.setCalls);
    // After a failed load the load call is the only one recorded, so the last call equals the
    // first.
    EXPECT_EQ(system.calls.back(), c.load == 0 ? "unload xsd_20261201_230409" : system.calls.front());
  }
}

}  // namespace
}  // namespace velmora
