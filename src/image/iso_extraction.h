// Getting the install images out of an ISO file: which route a source takes,
// where the extractor (Console.exe, the 7-Zip console program shipped beside
// the program) writes, its command line and what its output means.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "disk/disk_inventory.h"

namespace velmora {

// The FindInstallFileFail codes the page shows. Never renumbered.
enum class FindInstallFileFailCode : int {
  kNotRecognized = 1,     // reported, and the images found are still listed
  kNoFilesToProcess = 2,  // the ISO holds no install.* file
  kCannotDeleteOutput = 3,
  kCannotSetLength = 4,  // usually a full disk
  kExtractorError = 5,   // any other error, or an extractor that ended without a result
};

// The position of ".iso" in the install path, -1 when absent. A mark of 1 or
// more sends the source down the ISO route; anything else is an image file.
int isoMark(std::wstring_view installPath);

struct ExtractionFolder {
  std::wstring folder;
  // The temporary drive's free space did not exceed the ISO's size: the
  // folder moved to the ISO's own drive.
  bool movedToIsoDrive = false;
};

// "<temp path>zidTempDir" (the temporary path ends in '\'), unless the disk
// list holds the temporary path's drive and its free bytes are no more than
// `isoSize`: then "<ISO drive letter>:\WinToGoTempDir".
ExtractionFolder chooseExtractionFolder(const std::wstring& tempPath, const std::wstring& installPath,
                                        std::uint64_t isoSize, const DiskInventory& disks);

// "\"<folder>\\Console.exe\" x \"<iso>\" -o\"<output>\" -aoa -ir!install.*\n":
// extract every install.* at any depth, overwriting without asking. The
// trailing line feed is part of it.
std::wstring extractorCommandLine(const std::wstring& programFolder, const std::wstring& installPath,
                                  const std::wstring& outputFolder);

enum class ExtractorVerdict { kPending, kNotRecognized, kNoFiles, kCannotDelete, kCannotSetLength, kError, kDone };

// What the extractor's output so far says, tested in this order: "not
// recognized", "No files to process", "ERROR: Can not delete output file",
// "ERROR: Can not set length for output file" (both also as "Cannot", the
// spelling of newer extractors), any other "ERROR:", then "Compressed:" (the
// summary's last line). Case-sensitive.
ExtractorVerdict judgeExtractorOutput(std::wstring_view reply);

// Whether a listed file is an install image: "install.wim" or "install.esd",
// any case.
bool isInstallImageName(std::wstring_view name);

}  // namespace velmora
