// The staged helper runs, a second copy gives up at once, and SIGTERM ends the first
// cleanly after the two-second exit delay.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "support/helper_sandbox.h"

namespace {

using namespace std::chrono_literals;
using velk_test::Child_process;

class Staged_helper : public testing::Test {
protected:
    velk_test::Helper_sandbox sandbox_;
};

TEST_F(Staged_helper, SecondCopyGivesUpAndSigtermEndsTheFirstAfterTheExitDelay) {
    Child_process first(sandbox_.helper_options("first"));
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(first.running()) << first.standard_error();

    Child_process second(sandbox_.helper_options("second"));
    EXPECT_EQ(second.wait_for_exit(5s), 0);
    EXPECT_TRUE(first.running());

    const auto signalled = std::chrono::steady_clock::now();
    first.send_signal(SIGTERM);
    EXPECT_EQ(first.wait_for_exit(10s), 0);
    const auto took = std::chrono::steady_clock::now() - signalled;
    EXPECT_GE(took, 2s);
    EXPECT_LT(took, 6s);
}

TEST_F(Staged_helper, ANewCopyStartsOnceTheFirstHasEnded) {
    {
        Child_process first(sandbox_.helper_options("first"));
        std::this_thread::sleep_for(500ms);
        first.send_signal(SIGKILL);
        first.wait_for_exit(5s);
    }
    Child_process next(sandbox_.helper_options("next"));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(next.running()) << "the lock of a killed helper must be released";
    next.send_signal(SIGINT);
    EXPECT_EQ(next.wait_for_exit(10s), 0);
}

}  // namespace
