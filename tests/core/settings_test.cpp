/*
 * Checks the language setting: it reads "en" when nothing is stored, and it is written under
 * section SETTING, key LANG, of the profile file.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include "memory_profile_file.h"

namespace velmora {
namespace {

TEST(Settings, LanguageDefaultsToEnglishAndIsStoredUnderSetting) {
  testing::MemoryProfileFile settings;
  EXPECT_EQ(GetLang(settings), L"en");
  EXPECT_EQ(SetLang(settings, L"de"), 0);
  // The map key is the section and key pair, so this reads the stored text directly.
  EXPECT_EQ((settings.values()[{L"SETTING", L"LANG"}]), L"de");
  EXPECT_EQ(GetLang(settings), L"de");
}

TEST(Settings, LanguageIsReadThroughA259CharacterBuffer) {
  testing::MemoryProfileFile settings;
  SetLang(settings, std::wstring(400, L'x'));
  // 400 characters are stored but only 258 come back: a 259-character buffer less its terminator.
  EXPECT_EQ(GetLang(settings), std::wstring(258, L'x'));
}

}  // namespace
}  // namespace velmora
