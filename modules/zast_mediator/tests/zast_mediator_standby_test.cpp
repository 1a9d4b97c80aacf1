// "sys_standby" goes out once per process: at the first tick of the first mediator, and
// never again, whichever mediator ticks. A program of its own, as the flag is the process's.

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/launcher_peer.h"
#include "zast_mediator.h"

namespace zast_mediator_test {
namespace {

using omra_zast::zast_mediator::Zast_mediator;

TEST(Standby, GoesOutAtTheFirstTickOfTheProcessOnly) {
    const auto own_pid = static_cast<std::uint32_t>(::getpid());
    Launcher_peer first_peer;
    Zast_mediator first(own_pid);
    first.init();
    first_peer.accept();
    first.tick_fast(0);
    const auto standby = first_peer.next_frame();
    ASSERT_TRUE(standby);
    EXPECT_EQ(standby->cmd, "sys_standby");
    EXPECT_EQ(standby->need_reply, 0u);
    EXPECT_EQ(standby->body, "{\n   \"data\" : {\n      \"sys_value\" : 0\n   }\n}\n");

    first.tick_fast(50);
    first.tick_slow(100);
    EXPECT_TRUE(first_peer.exchange(launcher_frame("sys_heartbeat_cmd")).empty());

    Launcher_peer second_peer;
    Zast_mediator second(own_pid);
    second.init();
    second_peer.accept();
    second.tick_fast(0);
    EXPECT_TRUE(second_peer.exchange(launcher_frame("sys_heartbeat_cmd")).empty());

    first.uninit();
    second.uninit();
}

}  // namespace
}  // namespace zast_mediator_test
