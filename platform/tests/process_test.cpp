/*
 * Tests process queries and Process_watch. Children are forked and held alive on a Pipe_signal
 * until the test lets them end, so each check sees the child running or ended at a known point. A
 * watch's descriptor becomes readable once the process ends. process_has_ended must report the
 * exit both before and after the child is reaped.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <chrono>
#include <thread>

#include "test_support.h"

namespace platform {
namespace {

using testing::Forked_child;
using testing::Pipe_signal;

constexpr int generous_ms = 10'000;

TEST(Process, CurrentProcessId) {
    EXPECT_EQ(current_process_id(), ::getpid());
}

TEST(Process, ParentOfAChildWhoseNameHoldsParenthesesAndSpaces) {
    Pipe_signal named;
    Pipe_signal may_end;
    Forked_child child([&] {
        ::prctl(PR_SET_NAME, "a) 1 2 (b)");
        named.notify();
        may_end.await(generous_ms);
        return 0;
    });
    ASSERT_TRUE(named.await(generous_ms));
    EXPECT_EQ(parent_process_id(child.pid()), ::getpid());
    may_end.notify();
}

TEST(Process, NoParentForAProcessThatDoesNotExist) {
    // Neither -1 nor 0 names a single process, so both give nullopt.
    EXPECT_EQ(parent_process_id(-1), std::nullopt);
    EXPECT_EQ(parent_process_id(0), std::nullopt);
}

TEST(ProcessWatch, SeesTheExitAndNotBefore) {
    Pipe_signal may_end;
    Forked_child child([&] {
        may_end.await(generous_ms);
        return 0;
    });
    Process_watch watch(child.pid());
    ASSERT_TRUE(watch.valid());
    EXPECT_FALSE(watch.has_exited());

    may_end.notify();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(generous_ms);
    // Polls for up to ten seconds rather than expecting the exit to be seen at once.
    while (!watch.has_exited() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(watch.has_exited());
}

TEST(ProcessWatch, AWatchThatCouldNotBeTakenReportsTheProcessGone) {
    // No watch can be taken on -1, and a watch that is not valid answers has_exited with true.
    Process_watch watch(-1);
    EXPECT_FALSE(watch.valid());
    EXPECT_TRUE(watch.has_exited());
}

TEST(Process, HasEndedOnceItExitsWhetherOrNotItWasWaitedFor) {
    Pipe_signal may_end;
    Forked_child child([&] { return may_end.await(generous_ms) ? 0 : 1; });
    const int pid = child.pid();
    EXPECT_FALSE(process_has_ended(pid));
    // Neither the live child nor this process itself counts as ended.
    EXPECT_FALSE(process_has_ended(current_process_id()));

    may_end.notify();
    Process_watch watch(pid);
    pollfd ended{watch.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&ended, 1, generous_ms), 1);
    // The child has exited but is not reaped yet, a zombie, and must already count as ended.
    EXPECT_TRUE(process_has_ended(pid)) << "not yet waited for";
    child.wait();
    EXPECT_TRUE(process_has_ended(pid));
    // 0 names no process, so the answer is false.
    EXPECT_FALSE(process_has_ended(0)) << "no process to tell about";
}

}  // namespace
}  // namespace platform
