/*
 * Checks protectedDisksFromRecords, which turns the volumes holding the system and the program
 * into the set of disk numbers a job must not touch. A volume's extent list is used when present,
 * and its device number only when the extents are missing. A device number whose type is not the
 * disk type adds nothing. A volume that is not local is skipped. A local volume for which neither
 * query answered makes every disk protected and writes the reason to the log.
 */
#include "disk/system_disks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_program_log.h"

namespace velmora {
namespace {

using ::testing::HasSubstr;
using velmora::testing::clearProgramLog;
using velmora::testing::programLogText;

// The volume holding `path`, as the system answered for it.
RawPathVolume volumeOf(std::wstring path, std::optional<std::vector<std::uint32_t>> extents,
                       std::optional<DeviceNumber> number) {
  RawPathVolume volume;
  volume.path = std::move(path);
  volume.extentDisks = std::move(extents);
  volume.deviceNumber = number;
  return volume;
}

// The disk number is the middle field, and it is what the "extents unanswered" case expects
// covers() to match.
constexpr DeviceNumber kDisk1{7, 1, 2};       // FILE_DEVICE_DISK, disk 1, partition 2
constexpr DeviceNumber kRamDisk{0x24, 0, 0};  // a virtual disk, as a PE's X:

TEST(ProtectedDisks, TheDisksUnderTheSystemAndTheProgram) {
  const struct {
    const char* what;
    std::vector<RawPathVolume> volumes;
    std::vector<std::uint32_t> covered;
    std::vector<std::uint32_t> free;
  } cases[] = {
      {"one extent", {volumeOf(L"C:\\Windows", std::vector<std::uint32_t>{0}, std::nullopt)}, {0}, {1, 2}},
      {"a volume spanning two disks",
       {volumeOf(L"C:\\Windows", std::vector<std::uint32_t>{0, 2}, kDisk1)},
       {0, 2},
       {1}},
      {"extents unanswered: the device number", {volumeOf(L"C:\\Windows", std::nullopt, kDisk1)}, {1}, {0, 2}},
      {"system and program apart",
       {volumeOf(L"C:\\Windows", std::vector<std::uint32_t>{0}, std::nullopt),
        volumeOf(L"D:\\Velmora", std::vector<std::uint32_t>{3}, std::nullopt)},
       {0, 3},
       {1, 2}},
      {"a RAM disk lies on no disk", {volumeOf(L"X:\\Windows", std::nullopt, kRamDisk)}, {}, {0, 1}},
  };
  // Each case lists disks that must be covered and neighbouring disks that must stay free, so
  // protecting too much is caught as well as protecting too little.
  for (const auto& c : cases) {
    // In the spanning case the extents {0, 2} take precedence over the device number, and that
    // number's disk 1 stays free.
    const ProtectedDisks disks = protectedDisksFromRecords(c.volumes);
    EXPECT_FALSE(disks.protectsEveryDisk()) << c.what;
    for (auto number : c.covered) EXPECT_TRUE(disks.covers(number)) << c.what << ": disk " << number;
    for (auto number : c.free) EXPECT_FALSE(disks.covers(number)) << c.what << ": disk " << number;
  }
}

TEST(ProtectedDisks, ANetworkShareHoldsNoLocalDisk) {
  RawPathVolume share = volumeOf(L"\\\\server\\tools\\Velmora", std::nullopt, std::nullopt);
  // Only onLocalVolume = false lets a volume with neither answer pass without protecting every
  // disk.
  share.onLocalVolume = false;
  const ProtectedDisks disks =
      protectedDisksFromRecords({volumeOf(L"C:\\Windows", std::vector<std::uint32_t>{0}, std::nullopt), share});
  EXPECT_FALSE(disks.protectsEveryDisk());
  EXPECT_TRUE(disks.covers(0));
  EXPECT_FALSE(disks.covers(1));
}

TEST(ProtectedDisks, WhenNeitherQueryAnswersEveryDiskIsProtectedAndTheLogSaysWhy) {
  clearProgramLog();
  const ProtectedDisks disks =
      protectedDisksFromRecords({volumeOf(L"C:\\Windows", std::nullopt, std::nullopt),
                                 volumeOf(L"D:\\Velmora", std::vector<std::uint32_t>{3}, std::nullopt)});
  // One unanswered local volume outweighs the other volume's clear answer, so every number is
  // covered, even 99.
  EXPECT_TRUE(disks.protectsEveryDisk());
  for (std::uint32_t number : {0u, 1u, 3u, 99u}) EXPECT_TRUE(disks.covers(number)) << number;
  // The log line names the volume's path and states that no disk will be offered.
  EXPECT_THAT(programLogText(), HasSubstr("cannot tell which disk holds C:\\Windows: no disk is offered as a target"));
}

}  // namespace
}  // namespace velmora
