/*
 * Checks, case by case, the functions the install info worker builds on. It covers how a given
 * path is stored and where its ".iso" mark lies, and where extraction goes when space is short. It
 * also covers the extractor command line, the verdict read from the extractor's output, and which
 * file names count as install images. Each test runs a table of inputs through one function and
 * compares the result with the expected value.
 */
#include "image/iso_extraction.h"

#include <gtest/gtest.h>

#include "image/install_source.h"

namespace velmora {
namespace {

// A decimal gigabyte, matching the sizes in the cases below.
constexpr std::uint64_t kGB = 1000ULL * 1000 * 1000;

// A stored path is lower-cased with '/' turned into '\'. Its mark is the index of ".iso", or -1
// when there is none.
TEST(InstallSourceRoute, TheStoredPathAndItsIsoMark) {
  struct Case {
    const wchar_t* given;
    const wchar_t* stored;
    int mark;
  };
  const Case cases[] = {
      {L"D:/Images/Win.ISO", L"d:\\images\\win.iso", 13},
      {L"E:\\sources\\install.wim", L"e:\\sources\\install.wim", -1},
      {L"E:/Sources/Install.ESD", L"e:\\sources\\install.esd", -1},
      {L"d:\\my.iso.files\\install.wim", L"d:\\my.iso.files\\install.wim", 5},  // a folder's name counts too
      {L".iso", L".iso", 0},                                                    // at the very start: an image
      {L"", L"", -1},
  };
  for (const Case& c : cases) {
    const std::wstring stored = normalizeInstallPath(c.given);
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(isoMark(stored), c.mark) << testing::PrintToString(stored);
  }
}

// Builds one disk whose first partition has no mount path, so the chooser must skip it to reach
// the volume that matters.
DiskInventory diskWithVolume(const wchar_t* mountPath, std::uint64_t freeBytes) {
  PartitionInfo partition;
  partition.mountPath = mountPath;
  partition.freeBytes = freeBytes;
  partition.size = 100 * kGB;
  DiskInfo disk;
  disk.partitions = {PartitionInfo{}, partition};  // one without a letter first
  return {disk};
}

TEST(ExtractionFolder, MovesToTheIsosDriveWhenTheTemporaryDriveIsTooSmall) {
  const std::wstring temp = L"C:\\Users\\x\\AppData\\Local\\Temp\\";
  const std::wstring iso = L"d:\\images\\win.iso";
  struct Case {
    const char* what;
    DiskInventory disks;
    std::uint64_t isoSize;
    ExtractionFolder expected;
  };
  // Free space equal to the ISO's size still counts as too small. "c:\" matching the temporary
  // "C:\" shows drive letters are compared without regard to case. An unlisted temporary drive, or
  // no disks at all, keeps the temporary folder.
  const Case cases[] = {
      {"4 GB free for 5 GB", diskWithVolume(L"C:\\", 4 * kGB), 5 * kGB, {L"d:\\WinToGoTempDir", true}},
      {"exactly the ISO's size free", diskWithVolume(L"c:\\", 5 * kGB), 5 * kGB, {L"d:\\WinToGoTempDir", true}},
      {"6 GB free for 5 GB", diskWithVolume(L"C:\\", 6 * kGB), 5 * kGB, {temp + L"zidTempDir", false}},
      {"the temporary drive is not listed", diskWithVolume(L"E:\\", 0), 5 * kGB, {temp + L"zidTempDir", false}},
      {"no disks at all", {}, 5 * kGB, {temp + L"zidTempDir", false}},
  };
  for (const Case& c : cases) {
    // Staying gives temp plus "zidTempDir"; moving gives the ISO drive's root plus
    // "WinToGoTempDir".
    const ExtractionFolder chosen = chooseExtractionFolder(temp, iso, c.isoSize, c.disks);
    EXPECT_EQ(chosen.folder, c.expected.folder) << c.what;
    EXPECT_EQ(chosen.movedToIsoDrive, c.expected.movedToIsoDrive) << c.what;
  }
}

TEST(ExtractorCommand, ExtractsEveryInstallFileOverwritingWithoutAsking) {
  // "x" extracts with paths, -o names the folder, -aoa overwrites without asking, and
  // -ir!install.* takes every install file at any depth.
  EXPECT_EQ(extractorCommandLine(L"C:\\Program Files\\Velmora", L"d:\\images\\win.iso", L"C:\\T\\zidTempDir"),
            L"\"C:\\Program Files\\Velmora\\Console.exe\" x \"d:\\images\\win.iso\" -o\"C:\\T\\zidTempDir\" -aoa "
            L"-ir!install.*\n");
}

// Output shaped like the extractor's (7-Zip 26 under Wine, and the texts of
// older and newer builds for the errors).
TEST(ExtractorOutput, TheVerdictsInTheirOrder) {
  const std::wstring banner =
      L"7-Zip 26.03 (x64) : Copyright (c) 1999-2026 Igor Pavlov : 2026-09-03\r\n\r\nScanning the drive for "
      L"archives:\r\n1 file, 481280 bytes (470 KiB)\r\n\r\nExtracting archive: z:\\t\\win.iso\r\n--\r\nPath = "
      L"z:\\t\\win.iso\r\nType = Iso\r\nPhysical Size = 481280\r\n";
  const std::wstring summary = L"Everything is Ok\r\n\r\nSize:       103776\r\nCompressed: 481280";
  struct Case {
    std::wstring output;
    ExtractorVerdict verdict;
  };
  // Lower-case "error:" is not matched. "Sub items Errors" after a set-length error leaves it as
  // kCannotSetLength. "Not recognized" wins over "No files to process" in the same output.
  const Case cases[] = {
      {banner, ExtractorVerdict::kPending},
      {banner + summary, ExtractorVerdict::kDone},
      {banner + L"\r\nNo files to process\r\nEverything is Ok\r\n\r\nFiles: 0\r\nSize:       0\r\nCompressed: 481280",
       ExtractorVerdict::kNoFiles},
      {L"ERROR: Cannot delete output file : The process cannot access the file because it is being used by another "
       L"process. : C:\\T\\zidTempDir\\sources\\install.wim",
       ExtractorVerdict::kCannotDelete},
      {L"ERROR: Can not delete output file : x", ExtractorVerdict::kCannotDelete},
      {L"ERROR: Cannot set length for output file : There is not enough space on the disk. : install.wim\r\n\r\n"
       L"Sub items Errors: 1",
       ExtractorVerdict::kCannotSetLength},
      {L"ERROR: Can not set length for output file : x", ExtractorVerdict::kCannotSetLength},
      {L"Scanning the drive for archives:\r\n\r\nERROR: File not found.\r\nz:\\t\\missing.iso\r\n\r\nSystem ERROR:",
       ExtractorVerdict::kError},
      {L"Open ERROR: Cannot open the file as [Iso] archive", ExtractorVerdict::kError},
      {L"error: lower case is no error", ExtractorVerdict::kPending},
      {L"'x' is not recognized as an internal or external command,\r\nNo files to process\r\nCompressed: 1",
       ExtractorVerdict::kNotRecognized},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(judgeExtractorOutput(c.output), c.verdict) << testing::PrintToString(c.output);
  }
}

TEST(ExtractorOutput, OnlyInstallWimAndEsdAreImages) {
  // Only install.wim and install.esd match, in any letter case; other extensions, prefixes and
  // suffixes do not.
  for (const wchar_t* name : {L"install.wim", L"INSTALL.WIM", L"Install.Esd"}) EXPECT_TRUE(isInstallImageName(name));
  for (const wchar_t* name : {L"install.swm", L"install2.swm", L"boot.wim", L"install.wim.bak", L"xinstall.wim"}) {
    EXPECT_FALSE(isInstallImageName(name)) << testing::PrintToString(std::wstring(name));
  }
}

}  // namespace
}  // namespace velmora
