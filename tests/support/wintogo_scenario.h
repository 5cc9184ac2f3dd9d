// A whole Windows To Go job as the tools answer it: cmd, diskpart, the
// apply tool and bcdedit scripted on a ScriptedConsole, and a machine with
// one USB disk (disk 1) and a system disk (disk 0). Tests change pieces of
// it to reach each exit; the benchmark runs it as it is.
#pragma once

#include <string>

#include "fake_wintogo_system.h"
#include "image/install_source.h"
#include "scripted_console.h"

namespace velmora::testing {

inline constexpr wchar_t kScenarioImage[] = L"d:\\sources\\install.wim";
inline constexpr char kCmdPrompt[] = "\r\n\r\nC:\\Velmora>";

inline std::string cmdAnswer(const std::string& text) { return text + kCmdPrompt; }

// The interpreter's banner and its answer to "chcp 437".
inline void scriptCommandInterpreter(ScriptedConsole& console) {
  console.onOpen(L"cmd", {cmdAnswer("Microsoft Windows [Version 10.0.19045.3803]\r\n"
                                    "(c) Microsoft Corporation. All rights reserved.")});
  console.after("chcp 437", {cmdAnswer("Active code page: 437")});
}

// diskpart's answers: a partitioning that succeeds. diskpart reads the
// queued partitioning commands in turn; their answers are modelled as
// arriving without a prompt until the last one's.
inline void scriptDiskpart(ScriptedConsole& console) {
  console.after("diskpart", {"\r\nMicrosoft DiskPart version 10.0.19041.964\r\n\r\n"
                             "Copyright (C) Microsoft Corporation.\r\nOn computer: TESTPC\r\n\r\nDISKPART> "});
  console.after("select disk", {"\r\nDisk 1 is now the selected disk."});
  console.after("clean", {"\r\nDiskPart succeeded in cleaning the disk."});
  console.after("RESCAN",
                {"Please wait while DiskPart scans your configuration...\r\n\r\n"
                 "DiskPart has finished scanning your configuration."},
                1);
  console.after("convert MBR", {"\r\nDiskPart successfully converted the selected disk to MBR format."});
  console.after("create partition primary size=200", {"\r\nDiskPart succeeded in creating the specified partition."},
                1);
  console.after("format fs=fat32", {"  100 percent completed\r\n\r\nDiskPart successfully formatted the volume."});
  console.after("active", {"\r\nDiskPart marked the current partition as active."});
  console.after("create partition", {"\r\nDiskPart succeeded in creating the specified partition.\r\n\r\nDISKPART> "});
  console.after("format fs=ntfs", {"    0 percent completed", "   50 percent completed",
                                   "  100 percent completed\r\n\r\nDiskPart successfully formatted the volume.\r\n\r\n"
                                   "DISKPART> "});
  console.after("assign letter",
                {"\r\nDiskPart successfully assigned the drive letter or mount point.\r\n\r\nDISKPART> "});
  console.after("RESCAN", {"\r\nPlease wait while DiskPart scans your configuration...\r\n\r\n"
                           "DiskPart has finished scanning your configuration.\r\n\r\nDISKPART> "});
}

// wimlib-imagex apply: creating files, extracting, metadata, done.
inline void scriptWimlibApply(ScriptedConsole& console) {
  console.after("wimlib-imagex.exe\" apply",
                {"Applying image 1 (\"Windows 10 Pro\") from \"d:\\sources\\install.wim\" to directory \"E:\"",
                 "\rCreating files: 500 of 1000 (50%) done",
                 "\rCreating files: 1000 of 1000 (100%) done\r\n\rExtracting file data: 10 MiB of 20 MiB (50%) done",
                 "\rExtracting file data: 20 MiB of 20 MiB (100%) done\r\n"
                 "\rApplying metadata to files: 1000 of 1000 (100%) done\r\n",
                 cmdAnswer("Done applying WIM image.")});
}

// DISM /Apply-Image: the banner, two bars, success.
inline void scriptDismApply(ScriptedConsole& console) {
  console.after("dism /Apply-Image",
                {"\r\nDeployment Image Servicing and Management tool\r\nVersion: 10.0.19041.844\r\n\r\nApplying image",
                 "[==========                 40.0%                          ] ",
                 "[==========================100.0%==========================] ",
                 cmdAnswer("The operation completed successfully.")});
}

// bcdedit: the two created entries and "completed" for everything else.
inline void scriptBcdedit(ScriptedConsole& console) {
  console.after("/application RESUME",
                {cmdAnswer("The entry {11111111-2222-3333-4444-555555555555} was successfully created.")});
  console.after("/application osloader",
                {cmdAnswer("The entry {66666666-7777-8888-9999-000000000000} was successfully created.")});
  console.after("bcdedit", {cmdAnswer("The operation completed successfully.")});
}

// A USB disk of 16 GB as disk 1 (E: after the format), a fixed disk 0 with
// C: and D:, and the image with two editions in the install list.
inline void describeScenarioMachine(FakeWinToGoSystem& system, InstallSource& source) {
  DiskInfo fixed;
  fixed.deviceNumber.diskNumber = 0;
  fixed.size = 256ULL << 30;
  fixed.model = L"Fixed SSD";
  PartitionInfo c;
  c.mountPath = L"C:\\";
  c.freeBytes = 40ULL << 30;
  c.deviceText = L"\\Device\\HarddiskVolume1";
  PartitionInfo d = c;
  d.mountPath = L"D:\\";
  d.freeBytes = 90ULL << 30;
  d.deviceText = L"\\Device\\HarddiskVolume2";
  fixed.partitions = {c, d};

  DiskInfo usb;
  usb.deviceNumber.diskNumber = 1;
  usb.size = 16ULL << 30;
  usb.model = L"USB Stick";
  usb.hotplug.mediaRemovable = 1;
  PartitionInfo boot;
  boot.deviceText = L"\\Device\\HarddiskVolume7";
  boot.diskNumber = 1;
  boot.partitionNumber = 1;
  usb.partitions = {boot};

  system.inventory = {fixed, usb};
  system.protectedDiskSet = {0};
  system.driveRoots = {L"C:\\", L"D:\\"};
  system.files = {kScenarioImage};
  source.replaceImages({InstallImage{
      kScenarioImage, {ImageEdition{1, L"Windows 10 Home", L"", 1}, ImageEdition{3, L"Windows 10 Pro", L"", 1}}}});
}

// Every answer of a whole successful job.
inline void scriptWholeJob(ScriptedConsole& console, bool dism) {
  scriptCommandInterpreter(console);
  scriptDiskpart(console);
  if (dism) {
    scriptDismApply(console);
  } else {
    scriptWimlibApply(console);
  }
  scriptBcdedit(console);
}

}  // namespace velmora::testing
