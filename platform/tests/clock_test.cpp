#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace platform {
namespace {

TEST(Clock, BothClocksAdvanceWithTime) {
    const std::uint32_t tick_before = tick_count();
    const std::int64_t counter_before = performance_counter();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Unsigned difference: correct across the 32-bit wrap, as callers compute it.
    EXPECT_GE(static_cast<std::uint32_t>(tick_count() - tick_before), 30u);
    EXPECT_GE(performance_counter() - counter_before, 30 * performance_frequency() / 1000);
}

}  // namespace
}  // namespace platform
