// Downloads over TLS from the fixture server (tests/tools/tls-test-server):
// its certificate for "localhost" is signed by a test CA.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "migration/pe_download.h"
#include "recording_notifier.h"
#include "scratch_folder.h"

namespace velmora {
namespace {

using namespace velmora::testing;

class PeDownloadOverTls : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* fixture = std::getenv("VELMORA_TLS_FIXTURE");
    ASSERT_NE(fixture, nullptr) << "ctest starts the TLS server and names its folder";
    m_fixture = fixture;
    std::ifstream port(m_fixture + "/port");
    ASSERT_TRUE(port >> m_port);
  }

  RecordedCall downloadTrusting(const std::string& caFile) {
    RecordingNotifier notifier;
    StopRequests stops;
    DownloadOptions options;
    options.maxRecvBytesPerSecond = 0;
    options.caFile = caFile.empty() ? std::wstring() : std::wstring(caFile.begin(), caFile.end());
    PeDownload download(notifier, stops, options);
    const std::string url = "https://localhost:" + m_port + "/winpex64.zip";
    download.run(std::wstring(url.begin(), url.end()), m_scratch.path().wstring());
    return notifier.calls().back();
  }

  std::string m_fixture;
  std::string m_port;
  ScratchFolder m_scratch;
};

TEST_F(PeDownloadOverTls, AServerSignedByTheConfiguredCaIsAccepted) {
  const RecordedCall result = downloadTrusting(m_fixture + "/ca.pem");
  EXPECT_EQ(result.name, "ShowDownWimPath");
  EXPECT_EQ(result.arguments[0], ScriptValue::integer(0));
  EXPECT_EQ(readBytes(m_scratch.path() / "winpe" / "sources" / "boot.wim").size(), 19000u);
}

TEST_F(PeDownloadOverTls, AServerSignedBySomeoneElseIsRefused) {
  const RecordedCall result = downloadTrusting(m_fixture + "/other-ca.pem");
  EXPECT_EQ(result.name, "ShowDownWimPath");
  EXPECT_EQ(result.arguments[0], ScriptValue::integer(1));
  EXPECT_NE(result.arguments[1], ScriptValue::integer(0));
  EXPECT_FALSE(std::filesystem::exists(m_scratch.path() / "winpe"));
}

#ifndef _WIN32
// Why only here: Wine's Schannel accepts any certificate when curl leaves the
// check to the system store, so this case says nothing under Wine.
TEST_F(PeDownloadOverTls, TheSystemStoreDoesNotTrustTheTestCa) {
  const RecordedCall result = downloadTrusting("");
  EXPECT_EQ(result.arguments[0], ScriptValue::integer(1));
}
#endif

}  // namespace
}  // namespace velmora
