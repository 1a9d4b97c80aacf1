#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since boot, cut to 32 bits: wraps like the Windows tick count.
std::uint32_t tick_count();

// Monotonic nanoseconds; the "performance counter" with a frequency of 10^9.
std::int64_t performance_counter();
constexpr std::int64_t performance_frequency() {
    return 1'000'000'000;
}

}  // namespace platform
