// Partition kinds the program tells apart by GPT partition type.
#pragma once

#include <string>

#include "disk/disk_inventory.h"

namespace velmora {

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" into the GUID's in-memory
// byte order (the first three groups little-endian), as a layout reports it.
Guid guidFromText(const char* text);

extern const Guid kPartitionLdmMetadataGuid;
extern const Guid kPartitionLdmDataGuid;
extern const Guid kPartitionSystemGuid;
extern const Guid kPartitionMsftReservedGuid;
extern const Guid kPartitionMsftRecoveryGuid;
extern const Guid kPartitionBasicDataGuid;

inline constexpr std::uint8_t kMbrPartitionLdm = 0x42;

// "LDM", "EFI", "MSR" or "RECOVERY" for those GPT types; empty otherwise.
std::wstring gptTypeText(const Guid& type);
bool isLdmGptType(const Guid& type);

}  // namespace velmora
