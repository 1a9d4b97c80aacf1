// The client's worker thread can report its own crash: a stack overflow there still finds a
// stack for the crash handler.

#include <gtest/gtest.h>

#include "http_client/http_client.h"
#include "signal_stack_probe.h"

namespace {

TEST(Http_client_worker, handles_signals_on_a_stack_of_its_own) {
    if (platform::testing::thread_sanitizer_build)
        GTEST_SKIP() << platform::testing::signals_under_thread_sanitizer;
    ASSERT_TRUE(omra_zast::http_util::get_http_client().init());
    const auto census = platform::testing::settled_census_of_signal_stacks();
    EXPECT_GT(census.threads, 0) << "no worker";
    EXPECT_EQ(census.on_alternate_stack, census.threads);
}

}  // namespace
