// Unpredictable tokens from the system's random number generator.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace velmora::engine {

// `bytes` random bytes as lower-case hex; empty when the generator fails.
std::optional<std::string> randomHex(std::size_t bytes);

}  // namespace velmora::engine
