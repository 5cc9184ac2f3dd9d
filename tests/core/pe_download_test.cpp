/*
 * Tests the PE package downloader against a local HTTP server. Each test builds a PeDownload on
 * the fixture's RecordingNotifier and StopRequests and calls run with a URL and a target folder.
 * It then checks three things: the recorded script calls (DownloadPro progress, the
 * ShowDownWimPath result, StopCurrentOption), the Range headers and request count the server saw,
 * and what is left in the scratch folder. The notifier and the stop flags live in the fixture, so
 * a stop requested before run, or from a server callback during it, reaches the download.
 */
#include "migration/pe_download.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "manual_clock.h"
#include "recording_notifier.h"
#include "scratch_folder.h"
#include "test_http_server.h"
#include "zip_writer.h"

namespace velmora {
namespace {

using namespace velmora::testing;

// Widens each char on its own, which fits only ASCII text such as the loopback URLs and scratch
// paths used here.
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring widePath(const std::filesystem::path& path) { return path.wstring(); }

// ShowDownWimPath is expected to report the image path with forward slashes, while the final
// DownloadPro carries the native form, so tests compare against this converted copy.
std::wstring forwardSlashes(std::wstring path) {
  for (auto& c : path) {
    if (c == L'\\') c = L'/';
  }
  return path;
}

class PeDownloadTest : public ::testing::Test {
 protected:
  PeDownload makeDownload() {
    DownloadOptions options;
    // With a cap of 0 the transfer is not paced, so these tests run at loopback speed.
    options.maxRecvBytesPerSecond = 0;  // the cap has a test of its own
    return PeDownload(notifier, stops, options);
  }
  // Gives only the call names, in order, for tests that check the sequence and not the arguments.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& call : notifier.calls()) out.push_back(call.name);
    return out;
  }
  // back() on an empty vector is undefined, so callers rely on run having recorded at least one
  // call.
  RecordedCall last() const { return notifier.calls().back(); }

  ScratchFolder scratch;
  RecordingNotifier notifier;
  StopRequests stops;
  // A folder entry plus 300000 bytes of 'w'; several tests compare the unpacked boot.wim against
  // exactly this content.
  const std::string package = zipArchive({{"winpe/", ""}, {"winpe/boot.wim", std::string(300000, 'w')}});
};

// The result is the folder, a forward slash, then the text after the URL's last slash:
// "C:\\App\\DownloadTemp" + "/" + "winpex64.zip". A URL without a slash gives an empty name, so
// "D" becomes "D/".
TEST_F(PeDownloadTest, TargetPathIsTheFolderSlashThePackageName) {
  EXPECT_EQ(downloadTargetPath(L"https://host/pe/winpex64.zip", L"C:\\App\\DownloadTemp"),
            L"C:\\App\\DownloadTemp/winpex64.zip");
  EXPECT_EQ(downloadTargetPath(L"no-slash", L"D"), L"D/");
}

// On success the next-to-last call is DownloadPro with integer 100 and the native image path, and
// the last call is ShowDownWimPath with 0. The zip is deleted afterwards, and even the first and
// only request sends "bytes=0-".
TEST_F(PeDownloadTest, DownloadsUnpacksReportsAndDeletesThePackage) {
  TestHttpServer server(ServedFile("/winpex64.zip", package));
  auto download = makeDownload();
  download.run(wide(server.url("/winpex64.zip")), widePath(scratch.path()));

  const std::wstring image = widePath(scratch / "winpe" / "boot.wim");
  const auto calls = notifier.calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2],
            (RecordedCall{"DownloadPro", {ScriptValue::array({ScriptValue::integer(100), ScriptValue::symbol(image)})}}));
  EXPECT_EQ(calls.back(), (RecordedCall{"ShowDownWimPath", {ScriptValue::integer(0), ScriptValue::symbol(forwardSlashes(image))}}));
  EXPECT_EQ(readBytes(scratch / "winpe/boot.wim"), std::string(300000, 'w'));
  EXPECT_FALSE(std::filesystem::exists(scratch / "winpex64.zip"));
  EXPECT_EQ(server.ranges(), (std::vector<std::string>{"bytes=0-"}));
}

TEST_F(PeDownloadTest, ProgressRisesBelow100ThenEndsWithTheFloat100) {
  // A 4 MiB payload served in 32768-byte pieces, 2 ms apart, so the downloader sees many partial
  // reads and has reasons to report intermediate percentages.
  ServedFile file("/winpex64.zip", zipArchive({{"boot.wim", std::string(4 << 20, 'p')}}));
  file.pieceSize = 32768;
  file.pieceDelayMs = 2;
  TestHttpServer server(file);
  auto download = makeDownload();
  download.run(wide(server.url("/winpex64.zip")), widePath(scratch.path()));

  int lastPercent = 0;
  bool sawFloat = false;
  int integers = 0;
  for (const auto& call : notifier.calls()) {
    // Only single-element DownloadPro arrays are progress; the closing two-element one, with 100
    // and the image path, is skipped here.
    if (call.name != "DownloadPro" || call.arguments[0].elements().size() != 1) continue;
    const ScriptValue& value = call.arguments[0].elements()[0];
    if (value.type() == ScriptValue::Type::Float) {
      // The float 100.0 marks the end of the transfer; any integer seen after it fails the check
      // below.
      EXPECT_EQ(value.floatValue(), 100.0);
      sawFloat = true;
      continue;
    }
    ASSERT_TRUE(value.isInteger());
    EXPECT_FALSE(sawFloat) << "integer progress after the end of the transfer";
    // Integer percents must rise strictly and stay under 100, so repeated values are not reported
    // and 100 appears only as the float.
    EXPECT_GT(value.intOr(0), lastPercent);
    EXPECT_LT(value.intOr(0), 100);
    lastPercent = value.intOr(0);
    ++integers;
  }
  EXPECT_GT(integers, 0);
  EXPECT_TRUE(sawFloat);
  EXPECT_EQ(last().arguments[0], ScriptValue::integer(0));
}

TEST_F(PeDownloadTest, ABrokenTransferResumesFromTheBytesReceived) {
  ServedFile file("/winpex64.zip", package);
  // The server drops the connection after 100000 bytes, once.
  file.breakAfter = 100000;
  file.breakTimes = 1;
  TestHttpServer server(file);
  auto download = makeDownload();
  download.run(wide(server.url("/winpex64.zip")), widePath(scratch.path()));

  // The second request starts at byte 100000, the count already written, and the joined file still
  // unpacks to the full image.
  EXPECT_EQ(server.ranges(), (std::vector<std::string>{"bytes=0-", "bytes=100000-"}));
  EXPECT_EQ(last().arguments[0], ScriptValue::integer(0)) << "the resumed file unpacks";
  EXPECT_EQ(readBytes(scratch / "winpe/boot.wim"), std::string(300000, 'w'));
}

TEST_F(PeDownloadTest, AServerIgnoringTheRangeDoesNotDuplicateTheFile) {
  ServedFile file("/winpex64.zip", package);
  file.breakAfter = 100000;
  file.breakTimes = 1;
  // Here the resumed request is answered with the whole file from byte 0. Two requests and an
  // exact image mean the first 100000 bytes must not end up duplicated in the package.
  file.ignoreRange = true;
  TestHttpServer server(file);
  auto download = makeDownload();
  download.run(wide(server.url("/winpex64.zip")), widePath(scratch.path()));
  EXPECT_EQ(server.requests(), 2);
  EXPECT_EQ(last().arguments[0], ScriptValue::integer(0));
  EXPECT_EQ(readBytes(scratch / "winpe/boot.wim"), std::string(300000, 'w'));
}

TEST_F(PeDownloadTest, WithoutALengthNoProgressUntilTheUnpackedPath) {
  ServedFile file("/winpex64.zip", package);
  // Without Content-Length no percentage can be computed, so the only calls are the closing
  // DownloadPro with 100 and ShowDownWimPath.
  file.sendContentLength = false;
  TestHttpServer server(file);
  auto download = makeDownload();
  download.run(wide(server.url("/winpex64.zip")), widePath(scratch.path()));
  EXPECT_EQ(names(), (std::vector<std::string>{"DownloadPro", "ShowDownWimPath"}));
  EXPECT_EQ(notifier.calls()[0].arguments[0].elements()[0], ScriptValue::integer(100));
  EXPECT_EQ(last().arguments[0], ScriptValue::integer(0));
}

TEST_F(PeDownloadTest, TheRetryBudgetIsSharedByTheDownloadsOfARun) {
  TestHttpServer server(ServedFile("/winpex64.zip", package));
  auto download = makeDownload();
  // The path is not served, so every attempt fails. The first run makes 6 requests and reports
  // only the failure, with 1 and code 22.
  download.run(wide(server.url("/missing.zip")), widePath(scratch.path()));
  EXPECT_EQ(server.requests(), 6);
  const RecordedCall failed{"ShowDownWimPath", {ScriptValue::integer(1), ScriptValue::integer(22)}};  // HTTP error
  EXPECT_EQ(notifier.calls(), (std::vector<RecordedCall>{failed}));

  // A second run on the same object makes just one more request, for 7 in all, so the retries
  // spent in the first run are not restored between runs.
  download.run(wide(server.url("/missing.zip")), widePath(scratch.path()));
  EXPECT_EQ(server.requests(), 7);
  EXPECT_EQ(last(), failed);
}

TEST_F(PeDownloadTest, AStopDuringTheTransferEndsWithStopCurrentOptionOnly) {
  ServedFile file("/winpex64.zip", zipArchive({{"boot.wim", std::string(2 << 20, 's')}}));
  file.pieceSize = 16384;
  file.pieceDelayMs = 5;
  // Runs on the server side after each 16384-byte piece; from 65536 bytes sent it asks for a stop,
  // well before the 2 MiB end.
  file.afterPiece = [this](std::size_t sent) {
    if (sent >= 65536) stops.requestDownloadStop();  // the user presses Stop mid-transfer
  };
  TestHttpServer server(file);
  auto download = makeDownload();
  download.run(wide(server.url("/winpex64.zip")), widePath(scratch.path()));

  std::vector<std::string> called = names();
  // The number of progress calls depends on timing, so they are removed before comparing.
  called.erase(std::remove(called.begin(), called.end(), "DownloadPro"), called.end());
  EXPECT_EQ(called, (std::vector<std::string>{"StopCurrentOption"}));
  // The download clears the stop flag itself and makes no retry request.
  EXPECT_FALSE(stops.downloadStopRequested());
  EXPECT_EQ(server.requests(), 1);
}

TEST_F(PeDownloadTest, AStopBeforeTheFirstAttemptIsKept) {
  // The user pressed Stop after the job was accepted, before its transfer began.
  TestHttpServer server(ServedFile("/winpex64.zip", package));
  auto download = makeDownload();
  // No accept here: the pending stop is honoured, so run reports StopCurrentOption, sends no
  // request and clears the flag.
  stops.requestDownloadStop();
  download.run(wide(server.url("/winpex64.zip")), widePath(scratch.path()));
  EXPECT_EQ(names(), (std::vector<std::string>{"StopCurrentOption"}));
  EXPECT_EQ(server.requests(), 0);
  EXPECT_FALSE(stops.downloadStopRequested());
}

TEST_F(PeDownloadTest, AcceptingAJobClearsAStopLeftFromBefore) {
  TestHttpServer server(ServedFile("/winpex64.zip", package));
  auto download = makeDownload();
  stops.requestDownloadStop();  // pressed after the last job had ended
  // accept clears the leftover stop, so the run that follows downloads normally with one request.
  download.accept();
  download.run(wide(server.url("/winpex64.zip")), widePath(scratch.path()));
  EXPECT_EQ(last().arguments[0], ScriptValue::integer(0));
  EXPECT_EQ(server.requests(), 1);
}

TEST_F(PeDownloadTest, TheSpeedCapHoldsFromTheFirstBytes) {
  // Loopback delivers at once; the cap alone sets the pace, on the test's clock.
  ManualClock clock;
  DownloadOptions options;
  options.maxRecvBytesPerSecond = 100000;
  // The downloader waits on this clock, so clock.now() is the total paced time in milliseconds.
  options.clock = &clock;
  ServedFile file("/winpex64.zip", package);
  // The break gives two attempts. The sum still has to match size * 1000 / rate, for example
  // 300000 bytes at 100000 B/s giving 3000 ms, within 2 ms.
  file.breakAfter = 150000;
  file.breakTimes = 1;
  TestHttpServer server(file);
  PeDownload download(notifier, stops, options);
  download.run(wide(server.url("/winpex64.zip")), widePath(scratch.path()));
  ASSERT_EQ(last().arguments[0], ScriptValue::integer(0));
  // Each attempt is held to the cap on its own: 150000 bytes, then the rest.
  const auto size = static_cast<long long>(package.size());
  EXPECT_GE(clock.now().count(), size * 1000 / 100000);
  EXPECT_LE(clock.now().count(), size * 1000 / 100000 + 2);
  EXPECT_GT(clock.sleeps.load(), 10) << "paced piece by piece, not in one wait at the end";
}

TEST_F(PeDownloadTest, ATargetThatCannotBeCreatedIsReported) {
  // A regular file stands where the target folder should be, so the folder cannot be created.
  writeBytes(scratch / "file", "a file, not a folder");
  auto download = makeDownload();
  download.run(L"http://127.0.0.1:1/winpex64.zip", widePath(scratch / "file"));
  // The result is 1 with -1 and nothing else; the URL's port 1 has no test server, so the folder
  // failure is what gets reported.
  EXPECT_EQ(notifier.calls(), (std::vector<RecordedCall>{{"ShowDownWimPath", {ScriptValue::integer(1), ScriptValue::integer(-1)}}}));
}

TEST_F(PeDownloadTest, APackageWithoutAnImageIsAFailure) {
  // One zip holds only an empty folder and the other holds a winpe folder with a text file;
  // neither contains a .wim.
  for (const std::string& zip : {zipArchive({{"empty/", ""}}), zipArchive({{"winpe/readme.txt", "no image"}})}) {
    // Each case gets its own folder, so the package kept by the first case cannot affect the
    // second.
    ScratchFolder folder;
    TestHttpServer server(ServedFile("/winpex64.zip", zip));
    auto download = makeDownload();
    download.run(wide(server.url("/winpex64.zip")), widePath(folder.path()));
    EXPECT_EQ(last(), (RecordedCall{"ShowDownWimPath", {ScriptValue::integer(1), ScriptValue::integer(0)}}));
    EXPECT_TRUE(std::filesystem::exists(folder / "winpex64.zip")) << "kept after a failed unpack";
  }
}

// The image sits in a sources sub-folder and a readme is extracted after it; the reported path
// must still be the boot.wim.
TEST_F(PeDownloadTest, TheImageIsReportedNotTheLastFileOfThePackage) {
  TestHttpServer server(ServedFile(
      "/winpex64.zip", zipArchive({{"winpe/sources/boot.wim", "WIM"}, {"winpe/readme.txt", "after the image"}})));
  auto download = makeDownload();
  download.run(wide(server.url("/winpex64.zip")), widePath(scratch.path()));
  EXPECT_EQ(last(),
            (RecordedCall{"ShowDownWimPath",
                          {ScriptValue::integer(0),
                           ScriptValue::symbol(forwardSlashes(widePath(scratch / "winpe/sources/boot.wim")))}}));
}

}  // namespace
}  // namespace velmora
