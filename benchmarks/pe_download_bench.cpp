// Figures for the PE download: UnpackPackage against Info-ZIP's unzip on the
// same 200 MB package (median of several runs), and the transfer rate of each
// of several capped transfers from a loopback server (exit code 1 when one
// ran more than 5 % over the cap).
//
//   build/native/benchmarks/pe_download_bench [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "migration/pe_download.h"
#include "migration/zip_unpack.h"
#include "recording_notifier.h"
#include "scratch_folder.h"
#include "test_http_server.h"
#include "zip_writer.h"

using namespace velmora;
using namespace velmora::testing;
using WallClock = std::chrono::steady_clock;

namespace {

double seconds(WallClock::time_point since) { return std::chrono::duration<double>(WallClock::now() - since).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string packageOf(std::size_t megabytes) {
  std::string image(megabytes << 20, '\0');
  std::uint32_t state = 12345;
  for (auto& byte : image) {  // incompressible-looking bytes
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return zipArchive({{"winpe/", ""}, {"winpe/sources/boot.wim", image}, {"winpe/readme.txt", "PE"}});
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  ScratchFolder scratch;
  const auto zip = scratch / "package.zip";
  writeBytes(zip, packageOf(200));

  std::vector<double> ours, infoZip;
  for (int run = 0; run < runs; ++run) {
    const auto out = scratch / ("ours" + std::to_string(run));
    std::filesystem::create_directories(out);
    std::filesystem::path image;
    const auto started = WallClock::now();
    if (UnpackPackage(zip, out, image) != UnpackResult::Unpacked) return std::puts("UnpackPackage failed"), 1;
    ours.push_back(seconds(started));
    std::filesystem::remove_all(out);

    const auto theirs = scratch / ("unzip" + std::to_string(run));
    const std::string command = "unzip -q -o '" + zip.string() + "' -d '" + theirs.string() + "'";
    const auto unzipStarted = WallClock::now();
    if (std::system(command.c_str()) != 0) return std::puts("unzip failed (is Debian's unzip installed?)"), 1;
    infoZip.push_back(seconds(unzipStarted));
    std::filesystem::remove_all(theirs);
  }
  std::printf("unpack 200 MB: UnpackPackage %.3f s, unzip %.3f s (medians of %d), ratio %.2f\n", median(ours),
              median(infoZip), runs, median(ours) / median(infoZip));

  // The transfer under the cap: 3 MB at 614400 B/s takes about 5 s. Run
  // several times: a limiter that lets bursts through shows in some runs only.
  const long cap = DownloadOptions{}.maxRecvBytesPerSecond;
  TestHttpServer server(ServedFile("/winpex64.zip", packageOf(3)));
  int over = 0;
  for (int run = 0; run < runs; ++run) {
    RecordingNotifier notifier;
    StopRequests stops;
    PeDownload download(notifier, stops, DownloadOptions{});
    const auto target = scratch / ("capped" + std::to_string(run) + ".zip");
    const auto started = WallClock::now();
    const int code = download.downloadToFile(server.url("/winpex64.zip"), target);
    const double elapsed = seconds(started);
    const double rate = static_cast<double>(download.receivedBytes()) / elapsed;
    const bool held = rate <= cap * 1.05;
    if (!held) ++over;
    std::printf("capped transfer %d: code %d, %lld bytes in %.2f s = %.0f B/s (%.3f x the cap of %ld B/s)%s\n", run + 1,
                code, static_cast<long long>(download.receivedBytes()), elapsed, rate, rate / cap, cap,
                held ? "" : "  OVER THE CAP");
  }
  std::printf("cap held within 5 %% in %d of %d runs\n", runs - over, runs);
  return over == 0 ? 0 : 1;
}
