// The language setting through the real profile functions and ".\config.ini".
#include <windows.h>

#include <gtest/gtest.h>

#include "app/settings.h"
#include "common/profile_file_win32.h"
#include "temp_folder_win32.h"

namespace velmora {
namespace {

// Nothing exists in the fresh folder at first, so the first read shows the default, and only the
// write creates the file.
TEST(LanguageSetting, DefaultsToEnglishThenSetLangCreatesConfigIni) {
  testing::TempFolder folder;
  // Destroyed before folder, so the working directory leaves the folder before the folder is
  // deleted.
  testing::ScopedCurrentDirectory current(folder.path());
  Win32ProfileFile settings(kSettingsFile);

  EXPECT_EQ(GetLang(settings), L"en");
  // Reading alone must not create the settings file.
  EXPECT_FALSE(testing::fileExists(folder / L"config.ini"));

  EXPECT_EQ(SetLang(settings, L"fr"), 0);
  ASSERT_TRUE(testing::fileExists(folder / L"config.ini"));
  wchar_t sections[256] = {};
  GetPrivateProfileSectionNamesW(sections, 256, (folder / L"config.ini").c_str());
  // The names come back NUL-separated and std::wstring stops at the first NUL, so this checks the
  // first section only.
  EXPECT_EQ(std::wstring(sections), L"SETTING");
  EXPECT_EQ(GetLang(settings), L"fr");
}

}  // namespace
}  // namespace velmora
