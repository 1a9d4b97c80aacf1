/*
 * Tests recording the launching parent at start-up and watching it. The recorded parent is
 * process-wide state, so each test runs in a forked child. note_parent_at_start records the
 * parent, watch_parent_at_start then opens a watch on it, and parent_at_start returns the pid with
 * a watch the caller owns. Every test keeps the order note, watch, query.
 */
#include "platform/parent_at_start.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "test_support.h"

namespace platform {
namespace {

using testing::Forked_child;
using testing::Pipe_signal;

// Waits that should end at once are allowed ten seconds, so a slow machine does not fail them.
constexpr int generous_ms = 10'000;

TEST(ParentAtStart, ALiveLauncherIsWatched) {
    // The helper's exit code is the result: 0 only when the recorded pid is the real parent and
    // its watch is valid and sees it alive.
    Forked_child helper([] {
        note_parent_at_start();
        watch_parent_at_start();
        const auto parent = parent_at_start();
        return parent.pid == ::getppid() && parent.watch->valid() && !parent.watch->has_exited()
                   ? 0
                   : 1;
    });
    EXPECT_EQ(helper.wait(), 0);
}

// The launcher goes between the first look and the watch: the helper is by then the child
// of a reaper, which must not be what it watches.
TEST(ParentAtStart, ALauncherThatGoesDuringStartUpCountsAsExited) {
    Pipe_signal noted;
    Pipe_signal launcher_seen_gone;
    Forked_child launcher([&] {
        // The launcher forks the helper and returns as soon as the helper has noted its parent, so
        // the launcher ends while the helper is still starting up.
        const pid_t helper = ::fork();
        if (helper == 0) {
            note_parent_at_start();
            const pid_t launcher_pid = ::getppid();
            noted.notify();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // Polls until getppid changes, meaning the launcher has ended and the helper was
            // reparented, or until ten seconds pass; only then is the watch taken.
            while (::getppid() == launcher_pid && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            watch_parent_at_start();
            // The watch must report the launcher as exited rather than watch the new parent; the
            // answer goes through the pipe because nothing collects the helper's exit code.
            if (parent_at_start().watch->has_exited()) {
                launcher_seen_gone.notify();
            }
            ::_exit(0);
        }
        noted.await(generous_ms);
        return 0;
    });
    EXPECT_EQ(launcher.wait(), 0);
    EXPECT_TRUE(launcher_seen_gone.await(generous_ms));
}

TEST(ParentAtStart, EachCallerGetsAWatchOfItsOwn) {
    Forked_child helper([] {
        note_parent_at_start();
        watch_parent_at_start();
        auto first = parent_at_start();
        // Dropping the first caller's watch must leave a later call's watch valid and live.
        first.watch.reset();
        const auto second = parent_at_start();
        return second.watch->valid() && !second.watch->has_exited() ? 0 : 1;
    });
    EXPECT_EQ(helper.wait(), 0);
}

}  // namespace
}  // namespace platform
