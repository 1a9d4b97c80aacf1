// A launcher that starts the helper and ends before the helper has started up leaves it to
// the reaper. The helper must see its launcher gone and end by itself, not watch the reaper
// for ever.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/helper_sandbox.h"
#include "support/pid_namespace.h"

namespace {

using namespace std::chrono_literals;
using velk_test::Child_process;

constexpr int timed_out = 124;

int decode_status(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Reaps, as the namespace's init, the launcher and then the helper it left behind; gives the
// helper's status, or timed_out once everything left has been killed at the limit.
int reap_orphaned_helper(pid_t launcher, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t ended = waitpid(-1, &status, WNOHANG);
        if (ended < 0)
            return -1;
        if (ended > 0 && ended != launcher)
            return decode_status(status);
        if (ended == 0)
            std::this_thread::sleep_for(10ms);
    }
    kill(-1, SIGKILL);
    return timed_out;
}

TEST(Launcher_gone, AHelperWhoseLauncherEndedAtOnceEndsByItself) {
    velk_test::Helper_sandbox sandbox;
    const auto started = std::chrono::steady_clock::now();
    const auto status = velk_test::run_as_namespace_init([&] {
        const pid_t launcher = fork();
        if (launcher == 0) {
            // The launcher starts the helper and goes without waiting for it; _exit leaves
            // the helper running.
            Child_process helper(sandbox.helper_options());
            _exit(0);
        }
        return reap_orphaned_helper(launcher, 30s);
    });
    if (!status)
        GTEST_SKIP() << "this system lets the test make no pid namespace, so the helper "
                        "cannot be left to a reaper the test controls";
    EXPECT_EQ(*status, 0) << (*status == timed_out ? "the helper did not end by itself" : "");
    // One parent check a second after start, then the two-second exit delay.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
}

}  // namespace
