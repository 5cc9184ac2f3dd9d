// Velmora.exe itself: its version resource, and a start in a folder of its own
// that prepares the log and settles the log level.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/version_info.h"
#include "common/handle_win32.h"
#include "common/paths.h"
#include "common/text.h"
#include "temp_folder_win32.h"

#ifndef VELMORA_VERSION_QUAD
#error "VELMORA_VERSION_QUAD must name the version the program carries"
#endif

namespace velmora {
namespace {

using testing::fileExists;
using testing::readFileBytes;
using testing::TempFolder;
using testing::writeFileBytes;

// The test program is built beside Velmora.exe.
std::wstring programUnderTest() { return programFolder() + L"\\Velmora.exe"; }

// Runs a copy of Velmora.exe from `folder`, with `folder` as the current
// directory; returns its exit code.
DWORD runProgramIn(const std::wstring& folder) {
  const std::wstring program = folder + L"\\Velmora.exe";
  if (!CopyFileW(programUnderTest().c_str(), program.c_str(), FALSE)) return 0xDEAD;
  std::wstring commandLine = L"\"" + program + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                      &startup, &process)) {
    return 0xDEAD;
  }
  UniqueHandle processHandle(process.hProcess);
  UniqueHandle threadHandle(process.hThread);
  if (WaitForSingleObject(processHandle.get(), 60000) != WAIT_OBJECT_0) {
    TerminateProcess(processHandle.get(), 1);
    return 0xBEEF;
  }
  DWORD code = 0;
  GetExitCodeProcess(processHandle.get(), &code);
  return code;
}

TEST(ProgramVersion, ResourceCarriesFileAndProductVersion) {
  const std::string path = toAnsi(programUnderTest());
  EXPECT_EQ(readVersionString("FileVersion", path), std::optional<std::string>(VELMORA_VERSION_QUAD));
  EXPECT_EQ(readVersionString("ProductVersion", path), std::optional<std::string>(VELMORA_VERSION_QUAD));
  EXPECT_EQ(readVersionString("NoSuchKey", path), std::optional<std::string>(""));
  EXPECT_EQ(readVersionString("", path), std::nullopt);
  EXPECT_EQ(readVersionString("FileVersion", path + ".missing"), std::nullopt);
}

TEST(ProgramResources, ManifestAsksForAdministratorAndBothIconGroupsExist) {
  HMODULE image = LoadLibraryExW(programUnderTest().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr);
  auto resourceText = [&](LPCWSTR name, LPCWSTR type) {
    HRSRC found = FindResourceW(image, name, type);
    if (!found) return std::string();
    const void* bytes = LockResource(LoadResource(image, found));
    return bytes ? std::string(static_cast<const char*>(bytes), SizeofResource(image, found)) : std::string();
  };
  const std::string manifest = resourceText(MAKEINTRESOURCEW(1), RT_MANIFEST);
  EXPECT_NE(manifest.find(R"(level="requireAdministrator")"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
  EXPECT_NE(manifest.find("dpiAware"), std::string::npos);
  EXPECT_FALSE(resourceText(L"SCITER-FRAME-ICON", RT_GROUP_ICON).empty());
  EXPECT_FALSE(resourceText(L"SCITER-FRAME-ICON-SMALL", RT_GROUP_ICON).empty());
  FreeLibrary(image);
}

TEST(ProgramStart, WritesTheVersionLineAndRewritesAnOutOfRangeLevel) {
  TempFolder folder;
  writeFileBytes(folder / L"config.ini", "[LOG]\r\nLEVEL=5\r\n");
  ASSERT_EQ(runProgramIn(folder.path()), 0u);

  EXPECT_EQ(GetPrivateProfileIntW(L"LOG", L"LEVEL", 99, (folder / L"config.ini").c_str()), 2u);
  const std::string log = readFileBytes(folder / L"log\\ZerEdOvarud.log");
  EXPECT_NE(log.find("] [DEBUG]: log version: " VELMORA_VERSION_QUAD " \n"), std::string::npos) << log;
}

TEST(ProgramStart, LevelZeroLeavesAnEmptyLog) {
  TempFolder folder;
  writeFileBytes(folder / L"config.ini", "[LOG]\r\nLEVEL=0\r\n");
  ASSERT_EQ(runProgramIn(folder.path()), 0u);
  EXPECT_TRUE(fileExists(folder / L"log\\ZerEdOvarud.log"));
  EXPECT_EQ(readFileBytes(folder / L"log\\ZerEdOvarud.log"), "");
}

TEST(ProgramStart, FirstStartCreatesConfigIniWithLevelTwo) {
  TempFolder folder;
  ASSERT_EQ(runProgramIn(folder.path()), 0u);
  EXPECT_EQ(GetPrivateProfileIntW(L"LOG", L"LEVEL", 99, (folder / L"config.ini").c_str()), 2u);
}

}  // namespace
}  // namespace velmora
