#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace platform {

// The Windows GUID layout, filled from libuuid's random generator.
struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};
};

std::optional<Guid> create_guid();

}  // namespace platform
