/*
 * Turns GUID text into the byte order a partition layout reports, and names the GPT partition
 * types the program tells apart (the logical-disk-manager pair, EFI system, reserved and
 * recovery). The type constants are parsed once, when the program's statics are built.
 */
#include "disk/partition_kinds.h"

#include <cstdlib>
#include <cstring>

namespace velmora {

Guid guidFromText(const char* text) {
  // Hex digits in text order; the first three groups are stored little-endian.
  std::uint8_t bytes[16] = {};
  int count = 0;
  // Every non-hex character (braces, dashes) is skipped, and reading stops after 32 digits. Each
  // pair of digits fills one byte, high nibble first.
  for (const char* p = text; *p && count < 32; ++p) {
    const char c = *p;
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    if (value < 0) continue;
    bytes[count / 2] = static_cast<std::uint8_t>(bytes[count / 2] << 4 | value);
    ++count;
  }
  // Reverses the first three groups. For example, text bytes 00 11 22 33 | 44 55 | 66 77 are
  // stored as 33 22 11 00 | 55 44 | 77 66, and the last eight bytes stay in text order.
  static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  Guid guid{};
  for (int i = 0; i < 16; ++i) guid[i] = bytes[order[i]];
  return guid;
}

const Guid kPartitionLdmMetadataGuid = guidFromText("{5808C8AA-7E8F-42E0-85D2-E1E90434CFB3}");
const Guid kPartitionLdmDataGuid = guidFromText("{AF9B60A0-1431-4F62-BC68-3311714A69AD}");
const Guid kPartitionSystemGuid = guidFromText("{C12A7328-F81F-11D2-BA4B-00A0C93EC93B}");
const Guid kPartitionMsftReservedGuid = guidFromText("{E3C9E316-0B5C-4DB8-817D-F92DF00215AE}");
const Guid kPartitionMsftRecoveryGuid = guidFromText("{DE94BBA4-06D1-4D40-A16A-BFD50179D6AC}");
const Guid kPartitionBasicDataGuid = guidFromText("{EBD0A0A2-B9E5-4433-87C0-68B6B72699C7}");

std::wstring gptTypeText(const Guid& type) {
  // Both logical-disk-manager types, metadata and data, come back as the same "LDM" text.
  if (isLdmGptType(type)) return L"LDM";
  if (type == kPartitionSystemGuid) return L"EFI";
  if (type == kPartitionMsftReservedGuid) return L"MSR";
  if (type == kPartitionMsftRecoveryGuid) return L"RECOVERY";
  return {};
}

bool isLdmGptType(const Guid& type) { return type == kPartitionLdmMetadataGuid || type == kPartitionLdmDataGuid; }

}  // namespace velmora
