// The log level setting: LEVEL in section LOG of the settings file.
#pragma once

#include "common/profile_file.h"

namespace velmora {

// Reads the level once. A value above 2 (as an unsigned number, so also a
// negative one and a missing key) becomes 2 and "2" is written back.
int readLogLevel(ProfileFile& settings);

}  // namespace velmora
