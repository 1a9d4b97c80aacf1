// The crash couriers wait on threads of their own for the whole run; like every thread of the
// helper, they can report their own crash.

#include <gtest/gtest.h>

#include "crash_callback.h"
#include "signal_stack_probe.h"

namespace {

TEST(CrashCourier, ItsThreadsHandleSignalsOnAStackOfTheirOwn) {
    if (platform::testing::thread_sanitizer_build)
        GTEST_SKIP() << platform::testing::signals_under_thread_sanitizer;
    omra_zast::start_crash_courier();
    const auto census = platform::testing::settled_census_of_signal_stacks();
    EXPECT_GE(census.threads, 2);
    EXPECT_EQ(census.on_alternate_stack, census.threads);
}

}  // namespace
