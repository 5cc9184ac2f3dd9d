/*
 * Checks two download-settings helpers. isPlaceholderDownloadUrl is run over a table of addresses
 * to show which ones count as placeholders. logDownloadSettings is run against an in-memory
 * settings file to show that it logs only keys that differ from the defaults. Each logged line
 * names the settings file it came from.
 */
#include "migration/download_sources.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/text.h"
#include "memory_profile_file.h"
#include "test_program_log.h"

namespace velmora {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using velmora::testing::clearProgramLog;
using velmora::testing::programLogText;

// Addresses whose host ends in one of the example labels count as placeholders in any case, and
// with a port, user info or a trailing dot. So do a bare file name and an address with an empty
// host. Lookalike hosts, a loopback address and an IPv6 literal do not.
TEST(DownloadSources, PlaceholderAddressesAreTheReservedExampleNames) {
  const struct {
    const wchar_t* url;
    bool placeholder;
  } cases[] = {
      {kDefaultPe64Url, true},
      {kDefaultPe86Url, true},
      {L"https://mirror.example/pe/winpex64.zip", true},
      {L"https://EXAMPLE.COM/winpex64.zip", true},
      {L"https://dl.example.net:8443/winpex64.zip", true},
      {L"https://user@files.invalid/winpex64.zip", true},
      {L"http://pe.test./winpex64.zip", true},
      {L"winpex64.zip", true},
      {L"https:///winpex64.zip", true},
      {L"https://files.intranet.lan/pe/winpex64.zip", false},
      {L"http://127.0.0.1:8080/pe/winpex64.zip", false},
      {L"https://[::1]/winpex64.zip", false},
      {L"https://example.company.net/winpex64.zip", false},
      {L"https://notexample.com/winpex64.zip", false},
  };
  // toAnsi makes the address readable in the failure message.
  for (const auto& c : cases) EXPECT_EQ(isPlaceholderDownloadUrl(c.url), c.placeholder) << toAnsi(c.url);
}

TEST(DownloadSources, SettingsThatDifferFromTheDefaultsAreLoggedWithTheirFile) {
  testing::MemoryProfileFile settings;
  // Clearing first leaves only this test's lines in the log text.
  clearProgramLog();
  logDownloadSettings(settings, L"C:\\Velmora\\config.ini");
  // With every key at its default, nothing is logged.
  EXPECT_THAT(programLogText(), Not(HasSubstr("download settings")));

  // Two keys now differ from the defaults, and each gets its own line with the file path.
  settings.writeString(L"DOWNLOAD", L"PE86_URL", L"https://files.intranet.lan/pe/winpex86.zip");
  settings.writeString(L"DOWNLOAD", L"CA_FILE", L"C:\\Velmora\\proxy-ca.pem");
  logDownloadSettings(settings, L"C:\\Velmora\\config.ini");
  const std::string log = programLogText();
  EXPECT_THAT(log, HasSubstr("download settings of C:\\Velmora\\config.ini: PE86_URL="
                             "https://files.intranet.lan/pe/winpex86.zip"));
  EXPECT_THAT(log, HasSubstr("download settings of C:\\Velmora\\config.ini: CA_FILE=C:\\Velmora\\proxy-ca.pem"));
  // PE64_URL still has its default value, so it must not appear.
  EXPECT_THAT(log, Not(HasSubstr("PE64_URL")));
}

}  // namespace
}  // namespace velmora
