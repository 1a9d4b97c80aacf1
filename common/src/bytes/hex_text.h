#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace omra_zast::common {

// Two lowercase hex digits per byte.
std::string lower_hex(std::span<const std::uint8_t> bytes);

// Reads `text` as pairs of hex digits (either case) into `bytes`; false, with `bytes` in an
// unspecified state, unless the text is exactly two hex digits per byte.
bool parse_hex_bytes(std::string_view text, std::span<std::uint8_t> bytes);

}  // namespace omra_zast::common
