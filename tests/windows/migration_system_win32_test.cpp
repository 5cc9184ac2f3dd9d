// The migration workers' Windows half on real files under Wine: the launcher
// file replacing a read-only one, the marker file, the narrow tree removal,
// the profile file SetConfig writes and the readers read back, and the
// imaging library missing.
#include "migration/migration_system_win32.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include "common/text.h"
#include "migration/pe_builder.h"
#include "migration/pe_config.h"
#include "temp_folder_win32.h"

namespace velmora {
namespace {

using namespace velmora::testing;

// Setting the file read-only and hidden first means SetAutoRunInPE must get past both attributes
// to write it; the check at 149 expects both bits gone afterwards.
TEST(MigrationFilesWin32, TheLauncherFileReplacesAReadOnlyOne) {
  TempFolder folder;
  MigrationFiles& files = systemMigrationFiles();
  const std::wstring launcher = folder / L"mount\\Windows\\System32\\Winpeshl.ini";
  ASSERT_TRUE(files.ensureParentDirectory(launcher));
  // The old text is longer than the new one, so the exact comparison at 147 fails if any tail of
  // the old bytes is left behind.
  writeFileBytes(launcher, "old text that is longer than the new one, to be sure it is cut");
  SetFileAttributesW(launcher.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);

  ASSERT_TRUE(SetAutoRunInPE(files, launcher));
  // The expected text is a LaunchApp section whose AppPath is the Tools folder on the system drive
  // followed by the program's own ANSI file name.
  EXPECT_EQ(readFileBytes(launcher), "[LaunchApp]\r\nAppPath = %SystemDrive%\\Tools\\" + files.programFileNameAnsi());
  // The program file name is that of the running executable, which here is this test binary.
  EXPECT_EQ(files.programFileNameAnsi(), "migration_system_win32_test.exe");
  EXPECT_EQ(GetFileAttributesW(launcher.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u);
  // A folder in the launcher's place cannot be replaced: reported, not thrown.
  EXPECT_FALSE(SetAutoRunInPE(files, folder.path()));
}

TEST(MigrationFilesWin32, MarkerCopyAndTreeRemovalOnRealFiles) {
  TempFolder folder;
  MigrationFiles& files = systemMigrationFiles();
  const std::wstring marker = folder / L"WinToGoSystemPath.ini";
  writeFileBytes(marker, "something");
  // createEmptyFile returns 0 on success, and an existing file comes out with no bytes; at 164 it
  // returns a nonzero code when the parent folder is missing.
  EXPECT_EQ(files.createEmptyFile(marker), 0u);
  EXPECT_EQ(readFileBytes(marker), "");
  EXPECT_TRUE(files.exists(marker));
  EXPECT_TRUE(files.isFile(marker));
  EXPECT_FALSE(files.isDirectory(marker));
  EXPECT_NE(files.createEmptyFile(folder / L"missing\\x.ini"), 0u);

  // The PE image is copied from a path written with '/'.
  std::wstring slashed = folder / L"WinToGoSystemPath.ini";
  // Every backslash becomes '/', so copyFile at 171 must accept a source path written with forward
  // slashes.
  for (auto& c : slashed) {
    if (c == L'\\') c = L'/';
  }
  EXPECT_EQ(files.copyFile(slashed, folder / L"copy.wim"), 0u);
  EXPECT_NE(files.copyFile(folder / L"none.wim", folder / L"copy2.wim"), 0u);

  const std::wstring tree = folder / L"zid_PE";
  for (const auto* name : {L"\\Windows\\System32\\a.txt", L"\\Tools\\b.txt"}) {
    ASSERT_TRUE(files.ensureParentDirectory(tree + name));
    writeFileBytes(tree + name, "x");
  }
  // A read-only file inside the tree: the check at 181 still expects the whole tree gone.
  SetFileAttributesW((tree + L"\\Tools\\b.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  // removeDirectoryTree takes a narrow string, hence toAnsi; the second call at 182 must tolerate
  // a folder that no longer exists.
  files.removeDirectoryTree(toAnsi(tree));
  EXPECT_FALSE(files.exists(tree));
  files.removeDirectoryTree(toAnsi(tree));  // a missing folder is nothing to do
}

TEST(MigrationFilesWin32, TheConfigurationWrittenIsReadBackByTheReaders) {
  TempFolder folder;
  MigrationFiles& files = systemMigrationFiles();
  // The trailing backslash lets RootedFiles build its system directory by plain concatenation,
  // e.g. root + "Windows\\system32".
  const std::wstring system = folder / L"SYS\\";
  ASSERT_TRUE(files.ensureParentDirectory(system + L"ProgramData\\Velmora\\"));
  DiskInventory disks(2);
  disks[0].model = L"Internal SSD";
  disks[0].deviceNumber.diskNumber = 0;
  PartitionInfo partition;
  partition.partitionNumber = 3;
  // The mount path is the same upper-cased text given to RootedFiles as its root and expected back
  // from GetSourcePath at 241.
  partition.mountPath = toUpperText(system);
  disks[0].partitions.push_back(partition);
  disks[1].model = L"USB Stick";
  disks[1].deviceNumber.diskNumber = 1;
  // Disk 1 is marked removable and hot-pluggable, while disk 0 has no such flag.
  disks[1].hotplug.mediaRemovable = 1;

  const std::wstring path = folder / L"Tools\\ZAZadedez.ini";
  ASSERT_TRUE(files.ensureParentDirectory(path));
  {
    // The system root here is the test folder's, as a PE would see it.
    class RootedFiles final : public MigrationFiles {
     public:
      // Forwards every call to the real files except systemDirectory, which is placed under the
      // test folder, so SetConfig sees the temporary SYS folder as the running system.
      RootedFiles(MigrationFiles& files, std::wstring root) : m_files(files), m_root(std::move(root)) {}
      std::wstring programFolder() override { return m_files.programFolder(); }
      std::string programFileNameAnsi() override { return m_files.programFileNameAnsi(); }
      std::wstring systemDirectory() override { return m_root + L"Windows\\system32"; }
      bool exists(const std::wstring& p) override { return m_files.exists(p); }
      bool isFile(const std::wstring& p) override { return m_files.isFile(p); }
      bool isDirectory(const std::wstring& p) override { return m_files.isDirectory(p); }
      bool createDirectory(const std::wstring& p) override { return m_files.createDirectory(p); }
      std::uint32_t createEmptyFile(const std::wstring& p) override { return m_files.createEmptyFile(p); }
      bool deleteFile(const std::wstring& p) override { return m_files.deleteFile(p); }
      std::uint32_t copyFile(const std::wstring& a, const std::wstring& b) override { return m_files.copyFile(a, b); }
      WriteResult writeNewFile(const std::wstring& p, const std::vector<std::string>& c) override {
        return m_files.writeNewFile(p, c);
      }
      bool ensureParentDirectory(const std::wstring& p) override { return m_files.ensureParentDirectory(p); }
      void copyDirectoryTree(const std::wstring& a, const std::wstring& b) override { m_files.copyDirectoryTree(a, b); }
      void removeDirectoryTree(const std::string& p) override { m_files.removeDirectoryTree(p); }
      wchar_t findFreeDriveLetter() override { return m_files.findFreeDriveLetter(); }
      std::unique_ptr<ProfileFile> openProfile(const std::wstring& p) override { return m_files.openProfile(p); }
      void copyLog(const std::wstring& f) override { m_files.copyLog(f); }

     private:
      MigrationFiles& m_files;
      std::wstring m_root;
    } rooted(files, toUpperText(system));
    const auto config = files.openProfile(path);
    // The profile comes from the real files, but the system root comes from the rooted wrapper.
    ASSERT_EQ(SetConfig(disks, 1, *config, rooted), kSetConfigDone);
  }
  const auto config = files.openProfile(path);
  const AutoRunSettings settings = readAutoRunSettings(*config);
  EXPECT_EQ(settings.autoRun, 1);
  EXPECT_EQ(settings.sourceDiskType, L"Internal SSD");
  EXPECT_EQ(settings.sourcePartitionNumber, 3);
  EXPECT_EQ(settings.usbDiskType, L"USB Stick");
  // The plain files are passed here; the source path is found from the disk inventory and the
  // settings read back.
  EXPECT_EQ(GetSourcePath(disks, *config, files), toUpperText(system));
}

TEST(WimImagingWin32, WithoutTheLibraryGettingTheHandleFails) {
  // Wine ships no imaging library: the handle cannot be had, nothing is unmounted.
  WimImaging& wim = systemWimImaging();
  // Both handles start as null, so the checks at 252–253 show that a failed call leaves them null.
  WimImaging::Handle wimHandle = nullptr;
  WimImaging::Handle imageHandle = nullptr;
  std::uint32_t error = 0;
  EXPECT_FALSE(wim.getMountedImageHandle(L"C:\\zid_PE", wimHandle, imageHandle, error));
  EXPECT_NE(error, 0u);
  EXPECT_EQ(wimHandle, nullptr);
  EXPECT_EQ(imageHandle, nullptr);
}

// Bit 0 of GetLogicalDrives is drive A, so for 'E' the check reads bit 4; the letter must also be
// C or later.
TEST(MigrationFilesWin32, AFreeDriveLetterIsOneNotInUse) {
  const wchar_t letter = systemMigrationFiles().findFreeDriveLetter();
  ASSERT_NE(letter, 0);
  EXPECT_GE(letter, L'C');
  EXPECT_EQ(GetLogicalDrives() & (1u << (letter - L'A')), 0u);
}

}  // namespace
}  // namespace velmora
