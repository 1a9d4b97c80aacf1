#pragma once

#include <array>
#include <cstdint>

namespace omra_zast::common {

// The machine GUID's 16 bytes.
using Machine_guid = std::array<std::uint8_t, 16>;

}  // namespace omra_zast::common
