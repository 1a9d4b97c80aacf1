#pragma once

#include <cstdint>
#include <span>

namespace platform {

// Fills `bytes` from the kernel's random source. False when it cannot answer, in which case
// the contents are unspecified.
bool random_bytes(std::span<std::uint8_t> bytes);

}  // namespace platform
