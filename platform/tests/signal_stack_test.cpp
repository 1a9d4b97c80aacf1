/*
 * Checks Alternate_signal_stack: a thread that overflows its stack must still reach a SIGSEGV
 * handler installed with SA_ONSTACK, and the object must install a stack while it lives, leave one
 * already in place alone, and restore the thread's earlier state.
 */
#include "platform/signal_stack.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "test_support.h"

namespace platform {
namespace {

using testing::Forked_child;

constexpr int handled = 42;

std::atomic<bool> keep_going{true};

// Each level keeps a 512-byte volatile frame, and adding frame[0] after the recursive call rules
// out a tail call, so the stack grows until it overflows.
[[gnu::noinline]] int overflow(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    return keep_going ? overflow(depth + 1) + frame[0] : 0;
}

// Ends the child with handled at once instead of returning to the faulting access.
void on_crash(int) {
    ::_exit(handled);
}

stack_t current_stack() {
    stack_t stack{};
    ::sigaltstack(nullptr, &stack);
    return stack;
}

TEST(AlternateSignalStack, AThreadThatOverflowsItsStackStillRunsTheCrashHandler) {
    Forked_child child([] {
        struct sigaction action {};
        action.sa_handler = on_crash;
        action.sa_flags = SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGSEGV, &action, nullptr);
        std::thread([] {
            const Alternate_signal_stack stack;
            overflow(0);
        }).join();
        // Reached only if overflow returned without a SIGSEGV reaching on_crash.
        return 1;
    });
    EXPECT_EQ(child.wait(), handled);
}

TEST(AlternateSignalStack, LastsAsLongAsItsObjectAndLeavesOneInPlaceAlone) {
    std::thread([] {
        const stack_t before = current_stack();
        {
            const Alternate_signal_stack stack;
            EXPECT_TRUE(stack.in_place());
            const stack_t now = current_stack();
            EXPECT_EQ(now.ss_flags & SS_DISABLE, 0);
            {
                const Alternate_signal_stack nested;
                EXPECT_TRUE(nested.in_place());
                EXPECT_EQ(current_stack().ss_sp, now.ss_sp);
            }
            EXPECT_EQ(current_stack().ss_sp, now.ss_sp);
        }
        const stack_t after = current_stack();
        EXPECT_EQ(after.ss_flags & SS_DISABLE, before.ss_flags & SS_DISABLE);
        EXPECT_EQ(after.ss_sp, before.ss_sp);
    }).join();
}

}  // namespace
}  // namespace platform
