#include "platform/clock.h"

#include <time.h>

namespace platform {
namespace {

std::int64_t nanoseconds(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

std::uint32_t tick_count() {
    // CLOCK_BOOTTIME keeps counting during suspend, as the Windows tick does.
    return static_cast<std::uint32_t>(nanoseconds(CLOCK_BOOTTIME) / 1'000'000);
}

std::int64_t performance_counter() {
    return nanoseconds(CLOCK_MONOTONIC);
}

}  // namespace platform
