// The mediator's watch of the launcher process, with a child of this test standing in for
// the launcher. Ticks are driven with made-up times.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/message_queue.h"
#include "support/launcher_peer.h"
#include "support/recording_listener.h"
#include "support/test_application.h"
#include "zast_mediator.h"

namespace zast_mediator_test {
namespace {

using omra_zast::zast_mediator::Zast_mediator;
using Calls = std::vector<std::string>;

// A child that only waits to be killed.
class Stand_in_launcher {
public:
    // Forks at construction. The child sleeps until a signal kills it and uses _exit, so that it
    // never returns into the test framework.
    Stand_in_launcher() : pid_(::fork()) {
        if (pid_ == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    ~Stand_in_launcher() { end(); }

    std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
    // SIGKILL and then waitpid reap the child so that its pid stops naming a live process. Setting
    // pid_ to -1 makes a second call, such as the destructor's after an explicit end, do nothing.
    void end() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_;
};

class Parent_watch : public testing::Test {
protected:
    // Follows the same order as Mediator_link's SetUp: init, then the peer's accept, then the
    // listener.
    std::shared_ptr<Zast_mediator> start_mediator(std::uint32_t parent_pid) {
        auto mediator = std::make_shared<Zast_mediator>(parent_pid);
        mediator->init();
        peer_.accept();
        mediator->add_listener(listener_);
        return mediator;
    }

    // The first tick of the process sends the standby and takes its time as the last check;
    // ticking at 0 first leaves the last check at 0 either way.
    static void first_tick(Zast_mediator& mediator) { mediator.tick_fast(0); }

    // Requires both the exit request and exactly one listener call, on_parent_exit; taking the
    // calls also clears them.
    bool ended_by_parent_watch() {
        return app_.exit_requested() && listener_->take() == Calls{"on_parent_exit"};
    }

    Test_application app_;
    Launcher_peer peer_;
    Stand_in_launcher launcher_;
    std::shared_ptr<Recording_listener> listener_ = std::make_shared<Recording_listener>();
};

// The last check starts at 0. Tick 1500 is more than 1000 later, so it looks, finds the launcher
// alive, and moves the last check to 1500. 2500 is then exactly 1000 later and is skipped, while
// 2501 looks and finds the launcher gone.
TEST_F(Parent_watch, LooksAtTheParentOnlyAfterMoreThanASecond) {
    auto mediator = start_mediator(launcher_.pid());
    first_tick(*mediator);
    mediator->tick_fast(1500);
    EXPECT_FALSE(app_.exit_requested()) << "the launcher still runs";

    launcher_.end();
    mediator->tick_fast(2500);
    EXPECT_FALSE(app_.exit_requested()) << "exactly a second after the last check is too soon";
    mediator->tick_fast(2501);
    EXPECT_TRUE(ended_by_parent_watch());
    mediator->uninit();
}

TEST_F(Parent_watch, TheLaunchersEndWakesTheMainThreadWithoutAFrame) {
    auto mediator = start_mediator(launcher_.pid());
    first_tick(*mediator);
    // No tick is due even after 5000, so watching the launcher needs no frame loop.
    EXPECT_EQ(mediator->next_tick_due(5000), std::nullopt) << "no frame needed to watch";

    launcher_.end();
    // The wait returns false, meaning no message came, because the launcher's end readied a wait
    // source instead; dispatching that source is what ends the run.
    EXPECT_FALSE(platform::wait_for_message(platform::infinite_wait));
    platform::dispatch_wait_sources(100);
    EXPECT_TRUE(ended_by_parent_watch());
    mediator->uninit();
}

TEST_F(Parent_watch, EndsTheRunAtTheFirstCheckWhenTheParentCannotBeWatched) {
    // 4294967295 stands for a parent that could not be looked up, so there is nothing to wait on.
    // The next tick is due at 1001, the last check at 0 plus just over a second.
    auto mediator = start_mediator(4294967295u);  // the lookup failed
    first_tick(*mediator);
    EXPECT_EQ(mediator->next_tick_due(10), 1001.0) << "frames look for it instead";
    mediator->tick_fast(1001);
    EXPECT_TRUE(ended_by_parent_watch());
    mediator->uninit();
}

// With parent 0, the mediator takes the parent_process_id from the key information and watches
// that launcher from then on, on slow ticks.
TEST_F(Parent_watch, WatchesTheLauncherNamedInTheKeyInformationWhenTheParentWasZero) {
    auto mediator = start_mediator(0);
    first_tick(*mediator);
    peer_.exchange(launcher_frame("sys_key_info_set", R"({"data":{"parent_process_id":)" +
                                                          std::to_string(launcher_.pid()) + "}}"));
    listener_->take();
    mediator->tick_slow(1500);
    EXPECT_FALSE(app_.exit_requested());

    launcher_.end();
    mediator->tick_slow(2600);
    EXPECT_TRUE(ended_by_parent_watch());
    mediator->uninit();
}

TEST_F(Parent_watch, KeepsTheParentFromStartUpWhenItWasKnown) {
    auto mediator = start_mediator(launcher_.pid());
    first_tick(*mediator);
    // Names pid 1, which stays alive, yet killing the real launcher still ends the run: the parent
    // known at start-up is kept.
    peer_.exchange(launcher_frame("sys_key_info_set", R"({"data":{"parent_process_id":1}})"));
    listener_->take();
    launcher_.end();
    mediator->tick_slow(1500);
    EXPECT_TRUE(ended_by_parent_watch());
    mediator->uninit();
}

// Before the key information arrives, only fast ticks check the parent, so tick_slow(1500) does
// nothing while tick_fast(1500) ends the run.
TEST_F(Parent_watch, TicksOnEveryFrameUntilTheKeyInformationArrives) {
    auto before_key_info = start_mediator(4294967295u);
    first_tick(*before_key_info);
    before_key_info->tick_slow(1500);
    EXPECT_FALSE(app_.exit_requested());
    before_key_info->tick_fast(1500);
    EXPECT_TRUE(app_.exit_requested());
    before_key_info->uninit();
}

// Once the key information has arrived, the roles swap: fast ticks no longer check the parent, and
// slow ones do.
TEST_F(Parent_watch, TicksOnlyOnSlowFramesOnceTheKeyInformationArrived) {
    auto mediator = start_mediator(4294967295u);
    first_tick(*mediator);
    peer_.exchange(launcher_frame("sys_key_info_set", R"({"data":{}})"));
    mediator->tick_fast(1500);
    EXPECT_FALSE(app_.exit_requested());
    mediator->tick_slow(1500);
    EXPECT_TRUE(app_.exit_requested());
    mediator->uninit();
}

}  // namespace
}  // namespace zast_mediator_test
