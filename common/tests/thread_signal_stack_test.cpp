// The threads the workers start can report their own crash: a stack overflow there still finds
// a stack for the crash handler. The pipes, served by the main loop, start none.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "pipe/base_named_pipe_impl.h"
#include "pipe_test_support.h"
#include "signal_stack_probe.h"
#include "tasks/async_task_mgr.h"

namespace base {
namespace {

using namespace testing;

using Thread_signal_stacks = Pipe_test;

TEST_F(Thread_signal_stacks, WorkerThreadsHandleSignalsOnAStackOfTheirOwn) {
    if (platform::testing::thread_sanitizer_build)
        GTEST_SKIP() << platform::testing::signals_under_thread_sanitizer;
    auto& tasks = omra_zast::common::async_task_mgr();
    std::atomic<int> ran = 0;
    tasks.post_task([&] { ++ran; });
    tasks.post_task_to_thread([&] { ++ran; }, 0);
    const auto server = create_named_pipe(u"5A1D3C0B", true, nullptr, true);
    const auto client = create_named_pipe(u"5A1D3C0B", false, nullptr, true);
    Pipe_events server_events{*server};
    Pipe_events client_events{*client};
    ASSERT_TRUE(server->start(BaseNamedPipeImpl::wait_forever, false));
    ASSERT_TRUE(client->start(1000, true));
    ASSERT_TRUE(server_events.wait_connected());
    ASSERT_TRUE(client_events.wait_connected());
    ASSERT_TRUE(pump_until([&] { return ran == 2; }));

    const auto census = platform::testing::settled_census_of_signal_stacks();
    // The two workers at least.
    EXPECT_GE(census.threads, 2);
    EXPECT_EQ(census.on_alternate_stack, census.threads);
}

}  // namespace
}  // namespace base
