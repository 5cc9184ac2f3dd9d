// Reading the apply tools' own progress figures: wimlib-imagex's "x of y"
// data updates and DISM's percent bar, whole or cut anywhere.
#include "progress/apply_figures.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
constexpr std::int64_t kGiB = std::int64_t{1} << 30;

// One output line and what the reader returns for it; nullopt means the line is no apply figure
// update.
struct DataLineCase {
  const wchar_t* text;
  std::optional<ApplyFigures> expected;
};

TEST(ApplyFiguresTest, WimlibDataUpdates) {
  // For 3 of 11 GiB at 29%, done is 11811160064 / 100 = 118111600 (integer division first), times
  // 29 = 3425236400. The step in the third field is that one percent rather than a whole GiB.
  const std::int64_t elevenGiB = 11 * kGiB;
  const DataLineCase cases[] = {
      // As a Windows run printed it.
      {L"Extracting file data: 6816 MiB of 7723 MiB (88%) done", ApplyFigures{6816 * kMiB, 7723 * kMiB, kMiB, true}},
      // From 10 GB on the tool counts whole GiB; one percent is finer.
      {L"Extracting file data: 3 GiB of 11 GiB (29%) done",
       ApplyFigures{elevenGiB / 100 * 29, elevenGiB, elevenGiB / 100, true}},
      {L"Extracting file data: 4096 KiB of 9765 KiB (41%) done", ApplyFigures{4096 * 1024, 9765 * 1024, 1024, true}},
      {L"Extracting file data: 5000 bytes of 9000 bytes (55%) done", ApplyFigures{5000, 9000, 1, true}},
      {L"Extracting file data: 0 MiB of 260 MiB (0%) done", ApplyFigures{0, 260 * kMiB, kMiB, true}},
      // Other progress lines of the tool are no apply figures.
      {L"Verifying integrity of \"C:\\w.esd\": 3808 MiB of 3808 MiB (100%) done", std::nullopt},
      {L"Creating files: 69000 of 121521 (56%) done", std::nullopt},
      {L"Applying metadata to files: 107500 of 121521 (88%) done", std::nullopt},
      {L"Archiving file data: 1056 MiB of 1056 MiB (100%) done", std::nullopt},
      // Malformed updates.
      {L"Extracting file data: 5 MiB of 10 GiB (0%) done", std::nullopt},
      {L"Extracting file data: 5 PiB of 10 PiB (50%) done", std::nullopt},
      {L"Extracting file data: 5 MiB of 10 MiB (150%) done", std::nullopt},
      {L"Extracting file data: 99999999999999999999 MiB of 1 MiB (1%) done", std::nullopt},
      {L"Extracting file data: 5 MiB of 10 MiB (50%)", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(text)));
    // A new reader for each line, so no tail left by an earlier case can join with this one.
    ApplyOutputReader reader(ApplyTool::Wimlib, 0);
    EXPECT_EQ(reader.read(text), expected);
  }
}

TEST(ApplyFiguresTest, TheLastCompleteUpdateCountsWhereverTheOutputIsCut) {
  const std::wstring output =
      L"Applying image 1 (\"Windows 10 Pro\") from \"E:\\sources\\install.wim\" to directory \"F:\"\r\n"
      L"\rCreating files: 2000 of 2000 (100%) done\r\n"
      L"\rExtracting file data: 5 MiB of 12 MiB (41%) done"
      L"\rExtracting file data: 10 MiB of 12 MiB (83%) done"
      L"\rExtracting file data: 12 MiB of 12 MiB (100%) done\r\n"
      L"Done applying WIM image.\r\n";
  // Every first cut, with a second cut at every seventh position after it, splits the output into
  // three pieces. Pieces may be empty, when the cuts meet or fall at either end.
  for (std::size_t cut = 0; cut <= output.size(); ++cut) {
    for (std::size_t second = cut; second <= output.size(); second += 7) {
      SCOPED_TRACE(testing::Message() << "cut at " << cut << " and " << second);
      ApplyOutputReader reader(ApplyTool::Wimlib, 0);
      std::optional<ApplyFigures> last;
      for (const auto& piece : {output.substr(0, cut), output.substr(cut, second - cut), output.substr(second)}) {
        // Keeps the latest figures, since pieces that hold no complete update return nothing.
        if (const auto figures = reader.read(piece)) last = figures;
      }
      // A failure here ends the whole test, so only the first bad split is reported.
      ASSERT_TRUE(last.has_value());
      EXPECT_EQ(last->doneBytes, 12 * kMiB);
    }
  }
}

TEST(ApplyFiguresTest, DismBarsGiveThePercentOfTheEditionsSize) {
  // An edition size in bytes lets the sized reader turn the bar's percent into bytes.
  const std::int64_t edition = 15587021541;
  struct Case {
    const wchar_t* text;
    std::optional<std::int64_t> tenths;
  };
  const Case cases[] = {
      {L"[==========================100.0%==========================]", 1000},
      {L"\r[==                         5.5%                           ] ", 55},
      {L"[=========                  17%                            ]", 170},
      {L"[                           0.0%                           ]\r\n", 0},
      // Brackets that are no bar.
      {L"Applying image [1]", std::nullopt},
      {L"[= 5.0% x]", std::nullopt},
      {L"[==== 101.0% ]", std::nullopt},
      {L"[==== %]", std::nullopt},
  };
  for (const auto& [text, tenths] : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(text)));
    ApplyOutputReader sized(ApplyTool::Dism, edition);
    ApplyOutputReader unsized(ApplyTool::Dism, 0);
    const auto bytes = sized.read(text);
    const auto percent = unsized.read(text);
    ASSERT_EQ(bytes.has_value(), tenths.has_value());
    if (!tenths) continue;
    // For 5.5%, tenths is 55, so done is 15587021541 * 55 / 1000 = 857286184.755, cut to
    // 857286184.
    EXPECT_EQ(bytes->doneBytes, static_cast<std::int64_t>(static_cast<double>(edition) * *tenths / 1000.0));
    EXPECT_EQ(bytes->totalBytes, edition);
    EXPECT_TRUE(bytes->inBytes);
    // Without a size the percent still measures the way, in tenths.
    EXPECT_EQ(*percent, (ApplyFigures{*tenths, 1000, 1, false}));
  }
}

TEST(ApplyFiguresTest, ALongOutputWithoutUpdatesKeepsOnlyASmallTail) {
  ApplyOutputReader reader(ApplyTool::Wimlib, 0);
  // Each line ends in a bare carriage return, and none of them is an update, so each read returns
  // nothing.
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(reader.read(L"Creating files: 500 of 121521 (0%) done\r"));
  // An update cut across the pieces is still read.
  EXPECT_FALSE(reader.read(L"Extracting file data: 1 MiB of 7 Mi"));
  // Below 100 MiB one percent is finer than a MiB.
  EXPECT_EQ(reader.read(L"B (14%) done")->doneBytes, 7 * kMiB / 100 * 14);
}

}  // namespace
}  // namespace velmora
