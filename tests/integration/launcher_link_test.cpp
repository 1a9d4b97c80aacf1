// The staged helper started by the launcher simulator, as the launcher starts it: it
// announces itself, follows the launcher's commands, and ends when the launcher says so,
// when the pipe breaks or when the launcher process is gone.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "support/helper_sandbox.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using velk_test::await_output_line;
using velk_test::Child_process;
using velk_test::lines_starting_with;

const std::string key_info_step =
    R"(send sys_key_info_set {"data":{"lumora_id":"123456789012","login_type":1,)"
    R"("account_id":"player","zone_id":7,"game_path":"D:\\Games\\Velk\\","game_id":3}})";

class Launcher_link : public testing::Test {
protected:
    velk_test::Helper_sandbox sandbox_;
};

TEST_F(Launcher_link, FollowsTheLauncherAndEndsTwoSecondsAfterItSaysSo) {
    Child_process simulator(sandbox_.launcher_options({
        "wait sys_standby",
        key_info_step,
        "wait sys_plugin_ready",
        "send sys_heartbeat_cmd reply msg_id=777",
        "wait sys_pa_reply_from",
        "send sys_zast_exits",
    }));
    const auto exit_sent = await_output_line(simulator, "send sys_zast_exits");
    ASSERT_TRUE(exit_sent) << simulator.standard_output() << simulator.standard_error();
    const auto helper_ended = await_output_line(simulator, "helper exit status");
    ASSERT_TRUE(helper_ended) << simulator.standard_output();
    EXPECT_EQ(simulator.wait_for_exit(5s), 0) << simulator.standard_output();

    const std::string output = simulator.standard_output();
    const auto received = lines_starting_with(output, "recv ");
    ASSERT_GE(received.size(), 3u) << output;
    EXPECT_TRUE(received[0].starts_with("recv sys_standby ")) << output;
    EXPECT_TRUE(received[1].starts_with("recv sys_plugin_ready ")) << output;
    EXPECT_EQ(lines_starting_with(output, "recv sys_pa_reply_from msg_id=777 ").size(), 1u)
        << output;
    EXPECT_EQ(lines_starting_with(output, "helper exit status 0").size(), 1u) << output;
    const auto exit_delay = *helper_ended - *exit_sent;
    EXPECT_GE(exit_delay, 1900ms);
    EXPECT_LT(exit_delay, 6s);
}

TEST_F(Launcher_link, EndsTwoSecondsAfterThePipeBreaks) {
    Child_process simulator(sandbox_.launcher_options({"wait sys_standby", "break"}));
    const auto broken = await_output_line(simulator, "pipe broken by the launcher");
    ASSERT_TRUE(broken) << simulator.standard_output() << simulator.standard_error();
    const auto helper_ended = await_output_line(simulator, "helper exit status 0");
    ASSERT_TRUE(helper_ended) << simulator.standard_output();
    EXPECT_EQ(simulator.wait_for_exit(5s), 0);
    EXPECT_GE(*helper_ended - *broken, 1900ms);
    EXPECT_LT(*helper_ended - *broken, 6s);
}

// The simulator keeps the pipe whole in a process of its own, so only the helper's watch of
// its parent can tell that the launcher is gone. This test adopts the orphaned helper to
// learn its exit status.
TEST_F(Launcher_link, EndsWhenTheLauncherProcessIsKilled) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    Child_process simulator(
        sandbox_.launcher_options({"--hold-pipe", "wait sys_standby", "sleep 60000"}));
    ASSERT_TRUE(await_output_line(simulator, "recv sys_standby"))
        << simulator.standard_output() << simulator.standard_error();
    const auto started = lines_starting_with(simulator.standard_output(), "helper started pid=");
    ASSERT_EQ(started.size(), 1u);
    const pid_t helper = std::stoi(started[0].substr(started[0].find('=') + 1));

    simulator.send_signal(SIGKILL);
    simulator.wait_for_exit(5s);
    const auto killed = Clock::now();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(::kill(helper, 0), 0) << "the helper waits for its next parent check";

    std::optional<int> status;
    while (!status && Clock::now() - killed < 10s) {
        int raw = 0;
        if (::waitpid(helper, &raw, WNOHANG) == helper)
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        std::this_thread::sleep_for(10ms);
    }
    if (!status) {
        ::kill(helper, SIGKILL);
        FAIL() << "the helper outlived its launcher";
    }
    EXPECT_EQ(*status, 0);
    // One parent check within a second or so, then the two-second exit delay.
    EXPECT_GE(Clock::now() - killed, 1900ms);
}

}  // namespace
