/*
 * Decides how an ISO source is extracted and reads back what the extractor says. isoMark picks the
 * route. chooseExtractionFolder and extractorCommandLine build the extractor's run.
 * judgeExtractorOutput reads its growing output, and isInstallImageName picks the images out of
 * the extracted files.
 */
#include "image/iso_extraction.h"

#include "common/text.h"

namespace velmora {

namespace {

bool holds(std::wstring_view text, std::wstring_view part) { return text.find(part) != std::wstring_view::npos; }

}  // namespace

int isoMark(std::wstring_view installPath) {
  // "d:\win.iso" gives 6.
  const std::size_t at = installPath.find(L".iso");
  return at == std::wstring_view::npos ? -1 : static_cast<int>(at);
}

ExtractionFolder chooseExtractionFolder(const std::wstring& tempPath, const std::wstring& installPath,
                                        std::uint64_t isoSize, const DiskInventory& disks) {
  ExtractionFolder choice{tempPath + L"zidTempDir", false};
  if (tempPath.empty() || installPath.empty()) return choice;
  // The root is taken from the temporary path's first character: a path beginning "C:" gives
  // "C:\".
  const std::wstring root = std::wstring(1, tempPath[0]) + L":\\";
  VolumeSpace space;
  // With 4 GB free on C: and a 5 GB ISO at "d:\win.iso", the folder becomes "d:\WinToGoTempDir".
  // An unlisted drive keeps the temporary folder.
  if (findVolumeByMountPath(disks, root, space) && isoSize >= space.freeBytes) {
    choice.folder = std::wstring(1, installPath[0]) + L":\\WinToGoTempDir";
    choice.movedToIsoDrive = true;
  }
  return choice;
}

std::wstring extractorCommandLine(const std::wstring& programFolder, const std::wstring& installPath,
                                  const std::wstring& outputFolder) {
  return L"\"" + programFolder + L"\\Console.exe\" x \"" + installPath + L"\" -o\"" + outputFolder +
         L"\" -aoa -ir!install.*\n";
}

ExtractorVerdict judgeExtractorOutput(std::wstring_view reply) {
  if (holds(reply, L"not recognized")) return ExtractorVerdict::kNotRecognized;
  if (holds(reply, L"No files to process")) return ExtractorVerdict::kNoFiles;
  // The specific errors are tested before the bare "ERROR:" below, which every one of them also
  // contains.
  if (holds(reply, L"ERROR: Can not delete output file") || holds(reply, L"ERROR: Cannot delete output file")) {
    return ExtractorVerdict::kCannotDelete;
  }
  if (holds(reply, L"ERROR: Can not set length for output file") ||
      holds(reply, L"ERROR: Cannot set length for output file")) {
    return ExtractorVerdict::kCannotSetLength;
  }
  if (holds(reply, L"ERROR:")) return ExtractorVerdict::kError;
  // Tested after every error, so output that holds both an error and the summary counts as an
  // error.
  if (holds(reply, L"Compressed:")) return ExtractorVerdict::kDone;
  return ExtractorVerdict::kPending;
}

bool isInstallImageName(std::wstring_view name) {
  // Only the file name is compared, so the caller passes the name without its folder.
  return equalsIgnoreCaseAscii(name, L"install.wim") || equalsIgnoreCaseAscii(name, L"install.esd");
}

}  // namespace velmora
