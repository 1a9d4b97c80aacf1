#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace omra_zast::common {

using Md5_digest = std::array<std::uint8_t, 16>;

Md5_digest md5_digest(std::string_view bytes);

// The digest as 32 lowercase hex digits.
std::string md5_hex(std::string_view bytes);

}  // namespace omra_zast::common
