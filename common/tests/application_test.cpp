/*
 * Drives the application loop through a fake clock whose time moves only when the loop waits or
 * reads the counter, so frame spacing, exit delays and work budgets can be checked to the
 * millisecond. Test_app records the tick of each frame and shutdown and lets each test script
 * frames and frame deadlines through hooks. Posted main-thread work and thread messages go through
 * the process-wide task manager and the platform queue, which the fixture drains around each test.
 * One test uses the real clock, and the last checks how session GUIDs are formatted.
 */
#include "app/application.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/message_queue.h"
#include "tasks/async_task_mgr.h"

namespace omra_zast::common {
namespace {

// Time that moves only when the loop waits or reads the performance counter.
struct Fake_time {
    std::uint32_t tick = 100000;
    // Each read of the performance counter advances it by this much, which lets a test give every
    // unit of pumped work a cost.
    std::int64_t counter_step_ns = 0;
    std::int64_t counter_ns = 0;
    std::vector<std::uint32_t> waits;
    // Runs after each unlimited wait, standing in for whatever would wake the sleeping thread.
    std::function<void()> on_endless_wait;
};

class Fake_clock final : public Loop_clock {
public:
    explicit Fake_clock(Fake_time& time) : time_(time) {}
    std::uint32_t tick_count() override { return time_.tick; }
    std::int64_t performance_counter() override {
        time_.counter_ns += time_.counter_step_ns;
        return time_.counter_ns;
    }
    // A wait without limit stands for a thread that sleeps until woken: the test's hook
    // plays the event that wakes it, a second later.
    void wait_for_message(std::uint32_t timeout_ms) override {
        time_.waits.push_back(timeout_ms);
        // A timed wait advances the tick by its whole timeout, as if nothing woke the thread
        // early, which is what lets tests predict exact frame ticks.
        if (timeout_ms != platform::infinite_wait) {
            time_.tick += timeout_ms;
            return;
        }
        time_.tick += 1000;
        if (time_.on_endless_wait)
            time_.on_endless_wait();
    }

private:
    Fake_time& time_;
};

bool is_before(std::uint32_t tick, std::uint32_t reference) {
    // Compares across wrap-around through the signed difference: tick 0xFFFFFFF0 against 0x10
    // gives -32, so it counts as before.
    return static_cast<std::int32_t>(tick - reference) < 0;
}

class Test_app final : public Application {
public:
    // A non-empty mutex name turns on the single-instance check under that name.
    Test_app(Fake_time& time, bool run_loop = true, std::string mutex = "")
        : Application(0,
                      nullptr,
                      {.run_loop = run_loop,
                       .frame_interval_ms = 50,
                       .single_instance = !mutex.empty(),
                       .mutex_name = mutex},
                      std::make_unique<Fake_clock>(time)),
          time_(time) {}

    std::function<void(Test_app&)> frame_action;
    std::vector<std::uint32_t> frame_ticks;
    int exit_notices = 0;
    int shutdowns = 0;
    std::uint32_t shutdown_tick = 0;

    void on_frame() override {
        frame_ticks.push_back(time_.tick);
        if (frame_action)
            frame_action(*this);
    }
    std::optional<std::uint32_t> ms_until_frame_due() override {
        // Without a hook a frame is always due, so frames come at the loop's own 50 ms interval.
        return frame_due ? frame_due(*this) : std::optional<std::uint32_t>(0);
    }
    std::function<std::optional<std::uint32_t>(Test_app&)> frame_due;
    void on_exit_requested() override { ++exit_notices; }
    void shutdown() override {
        ++shutdowns;
        // The tick of shutdown lets tests measure the exit delay.
        shutdown_tick = time_.tick;
    }
    using Application::pump_messages;

private:
    Fake_time& time_;
};

class Application_loop : public testing::Test {
protected:
    void SetUp() override {
        // The directory is named after the process id, and the variable points at it before any
        // application is made.
        runtime_dir_ =
            std::filesystem::temp_directory_path() / ("velk-app-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(runtime_dir_);
        setenv("VELK_RUNTIME_DIR", runtime_dir_.c_str(), 1);
        platform::create_message_queue();
        // Clears messages left by earlier tests so counts start from zero.
        drain_messages();
    }
    void TearDown() override {
        drain_messages();
        std::filesystem::remove_all(runtime_dir_);
    }
    static int drain_messages() {
        int count = 0;
        for (platform::Message message; platform::peek_message(message);)
            ++count;
        return count;
    }

    Fake_time time_;
    std::filesystem::path runtime_dir_;
};

TEST_F(Application_loop, FramesEveryIntervalAndShutdownAfterExitDelay) {
    Test_app app(time_);
    std::uint32_t exit_tick = 0;
    app.frame_action = [&](Test_app& self) {
        if (self.frame_ticks.size() == 10) {
            exit_tick = time_.tick;
            self.exit_app(3);
        }
    };
    app.process();

    // Ten frames before the request and about forty in the two-second delay: frames keep running
    // while the exit is pending.
    ASSERT_GT(app.frame_ticks.size(), 40u);
    for (std::size_t i = 1; i < app.frame_ticks.size(); ++i)
        EXPECT_NEAR(app.frame_ticks[i] - app.frame_ticks[i - 1], 50, 1) << "frame " << i;
    EXPECT_EQ(app.exit_notices, 1);
    EXPECT_EQ(app.shutdowns, 1);
    // Shutdown falls after two seconds, at most one frame interval plus a little later.
    EXPECT_GT(app.shutdown_tick - exit_tick, 2000u);
    EXPECT_LE(app.shutdown_tick - exit_tick, 2060u);
}

TEST_F(Application_loop, SecondExitRequestKeepsTheFirstDeadline) {
    Test_app app(time_);
    std::uint32_t first_exit = 0;
    app.frame_action = [&](Test_app& self) {
        if (self.frame_ticks.size() == 1) {
            first_exit = time_.tick;
            self.exit_app(0);
        } else if (self.frame_ticks.size() == 20) {
            self.exit_app(1);
        }
    };
    app.process();
    EXPECT_EQ(app.exit_notices, 1);
    // The later request neither notifies again nor moves the deadline set by the first.
    EXPECT_LE(app.shutdown_tick - first_exit, 2060u);
}

TEST_F(Application_loop, StallLongerThanSixIntervalsRestartsTheScheduleFromNow) {
    Test_app app(time_);
    app.frame_action = [&](Test_app& self) {
        // 400 ms is more than six 50 ms intervals, the case where the schedule restarts instead of
        // catching up.
        if (self.frame_ticks.size() == 3)
            time_.tick += 400;  // the frame itself stalls the thread
        if (self.frame_ticks.size() == 6)
            self.exit_app(0);
    };
    app.process();
    // No burst of missed frames after the stall: the next one comes at the usual spacing.
    ASSERT_GE(app.frame_ticks.size(), 5u);
    EXPECT_EQ(app.frame_ticks[3] - app.frame_ticks[2], 400u);
    EXPECT_NEAR(app.frame_ticks[4] - app.frame_ticks[3], 50, 1);
}

TEST_F(Application_loop, ShortStallCatchesUpMissedFrames) {
    Test_app app(time_);
    app.frame_action = [&](Test_app& self) {
        if (self.frame_ticks.size() == 3)
            time_.tick += 200;
        if (self.frame_ticks.size() == 8)
            self.exit_app(0);
    };
    app.process();
    // Three frames were missed: they are replayed back to back before the pace returns.
    EXPECT_EQ(app.frame_ticks[3] - app.frame_ticks[2], 200u);
    EXPECT_EQ(app.frame_ticks[4], app.frame_ticks[3]);
    EXPECT_EQ(app.frame_ticks[5], app.frame_ticks[3]);
    EXPECT_EQ(app.frame_ticks[6], app.frame_ticks[3]);
    EXPECT_NEAR(app.frame_ticks[7] - app.frame_ticks[6], 50, 1);
}

TEST_F(Application_loop, QuitMessageActsAsExitAppZero) {
    Test_app app(time_);
    app.frame_action = [&](Test_app& self) {
        if (self.frame_ticks.size() == 2)
            platform::post_thread_message(platform::current_thread_id(), platform::WM_QUIT, 0, 0);
    };
    app.process();
    EXPECT_EQ(app.exit_notices, 1);
    EXPECT_TRUE(app.exit_requested());
    EXPECT_EQ(app.shutdowns, 1);
}

TEST_F(Application_loop, MessageFloodIsPumpedAtMostHalfASecondPerPass) {
    Test_app app(time_);
    time_.counter_step_ns = 1'000'000;  // every message costs 1 ms
    const auto self = platform::current_thread_id();
    for (int i = 0; i < 2000; ++i)
        platform::post_thread_message(self, platform::WM_USER, i, 0);
    app.pump_messages();
    const int left = drain_messages();
    // With a 500 ms budget about 500 messages are pumped, leaving about 1500.
    EXPECT_GE(left, 1400);
    EXPECT_LE(left, 1600);
}

TEST_F(Application_loop, FramesRunOnlyWhenDueAndTheLoopSleepsUntilThen) {
    Test_app app(time_);
    const std::uint32_t start = time_.tick;
    // Two frames, then the next one wanted a second after the start, then the exit.
    app.frame_due = [&](Test_app& self) -> std::optional<std::uint32_t> {
        if (self.frame_ticks.size() < 2)
            return 0;
        const std::uint32_t due = start + 1000;
        // Gives the time left until one second after the start, compared wrap-safely.
        return is_before(time_.tick, due) ? due - time_.tick : 0;
    };
    app.frame_action = [](Test_app& self) {
        if (self.frame_ticks.size() == 3)
            self.exit_app(0);
    };
    app.process();
    ASSERT_GE(app.frame_ticks.size(), 3u);
    EXPECT_NEAR(app.frame_ticks[1] - app.frame_ticks[0], 50, 1);
    // The wait to the due time advances the tick exactly, so the frame lands on it.
    EXPECT_EQ(app.frame_ticks[2], start + 1000);
    // The gap was one sleep, not a frame's worth of wake-ups.
    ASSERT_FALSE(time_.waits.empty());
    EXPECT_GE(std::ranges::max(time_.waits), 800u);
}

TEST_F(Application_loop, PostedWorkWakesTheLoopAndRunsWithoutAFrame) {
    Test_app app(time_);
    // No frame is ever due, so the loop has no reason to wake but the post.
    app.frame_due = [](Test_app&) { return std::optional<std::uint32_t>(); };
    std::vector<std::string> order;
    time_.on_endless_wait = [&] {
        async_task_mgr().post_to_main([&] {
            order.push_back("posted");
            app.exit_app(0);
        });
    };
    app.process();
    EXPECT_EQ(order, std::vector<std::string>{"posted"});
    EXPECT_TRUE(app.frame_ticks.empty());
    ASSERT_FALSE(time_.waits.empty());
    // The loop slept without limit first, woken only by the post.
    EXPECT_EQ(time_.waits.front(), platform::infinite_wait);
}

TEST_F(Application_loop, WithNothingDueTheExitDelayStillEndsTheLoopAfterTwoSeconds) {
    Test_app app(time_);
    app.frame_due = [](Test_app&) { return std::optional<std::uint32_t>(); };
    std::uint32_t exit_tick = 0;
    time_.on_endless_wait = [&] {
        // Only the first endless wait requests the exit, so a second endless wait would not end
        // the loop.
        if (!app.exit_requested()) {
            exit_tick = time_.tick;
            app.exit_app(0);
        }
    };
    app.process();
    EXPECT_EQ(app.shutdowns, 1);
    EXPECT_GT(app.shutdown_tick - exit_tick, 2000u);
    EXPECT_LE(app.shutdown_tick - exit_tick, 2060u);
    // One endless sleep before the request, then one timed sleep to the end of the delay.
    EXPECT_EQ(time_.waits.size(), 2u);
}

TEST_F(Application_loop, ATaskPostedDuringAFrameRunsAfterThatFrame) {
    Test_app app(time_);
    std::vector<std::string> order;
    app.frame_action = [&](Test_app& self) {
        order.push_back("frame " + std::to_string(self.frame_ticks.size()));
        if (self.frame_ticks.size() == 1) {
            async_task_mgr().post_to_main([&] { order.push_back("posted"); });
            // The frame's own run of the main queue does not take what the frame posts.
            async_task_mgr().run_main_queue();
            order.push_back("frame 1 ends");
        }
        if (self.frame_ticks.size() == 2)
            self.exit_app(0);
    };
    app.process();
    // The post comes before the frame's own run_main_queue call, so that call runs it between the
    // frame's start and its end.
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(order[0], "frame 1");
    EXPECT_EQ(order[1], "posted");
    EXPECT_EQ(order[2], "frame 1 ends");
}

TEST_F(Application_loop, ABurstOfPostedTasksCannotStarveThePump) {
    Test_app app(time_);
    time_.counter_step_ns = 5'000'000;  // every reading of the counter: 5 ms of work
    const auto self = platform::current_thread_id();
    std::vector<int> ran_before_message;
    int ran = 0;
    bool message_seen = false;
    // The first time the WM_USER message reaches the hook, it notes how many tasks had run.
    platform::set_get_message_hook([&](platform::Message& message) {
        if (message.message == platform::WM_USER && !message_seen) {
            message_seen = true;
            ran_before_message.push_back(ran);
        }
    });
    for (int i = 0; i < 1000; ++i) {
        async_task_mgr().post_to_main([&, i] {
            ++ran;
            if (i == 0)
                platform::post_thread_message(self, platform::WM_USER, 0, 0);
            if (i == 999)
                app.exit_app(0);
        });
    }
    app.process();
    // The hook refers to this test's locals, so it is cleared before they go.
    platform::set_get_message_hook({});
    EXPECT_EQ(ran, 1000);
    ASSERT_EQ(ran_before_message.size(), 1u);
    // Half a second of posted work at most before the pump's turn comes.
    EXPECT_LE(ran_before_message.front(), 101);
}

// The real loop on the system clock with no frame ever due, as the helper is when only its
// peers give it work.
class Idle_app final : public Application {
public:
    // No clock is passed, so the loop runs on the default one.
    Idle_app()
        : Application(0,
                      nullptr,
                      {.run_loop = true,
                       .frame_interval_ms = 50,
                       .single_instance = false,
                       .mutex_name = ""}) {}
    void on_frame() override {}
    std::optional<std::uint32_t> ms_until_frame_due() override { return std::nullopt; }
};

TEST_F(Application_loop, APostAfterABurstLongerThanTheBudgetIsAnsweredOnceTheBurstHasRun) {
    using namespace std::chrono_literals;
    Idle_app app;
    // About 1.3 s of posted work in one batch: the budget cuts it twice.
    constexpr int burst = 1200;
    std::atomic<int> ran = 0;
    for (int i = 0; i < burst; ++i) {
        async_task_mgr().post_to_main([&ran] {
            std::this_thread::sleep_for(1ms);
            ++ran;
        });
    }
    std::promise<int> answer;  // how much of the burst had run when the later post did
    bool answered_in_time = false;
    const auto main_thread = platform::current_thread_id();
    std::thread launcher([&] {
        // Waiting until the burst has started puts the later post behind the rest of the batch,
        // which has no wake-up of its own.
        while (ran == 0)
            std::this_thread::sleep_for(1ms);
        async_task_mgr().post_to_main([&] {
            answer.set_value(ran);
            app.exit_app(0);
        });
        answered_in_time = answer.get_future().wait_for(10s) == std::future_status::ready;
        // A loop asleep for good is woken to end the test.
        if (!answered_in_time)
            platform::post_thread_message(main_thread, platform::WM_QUIT, 0, 0);
    });
    app.process();
    launcher.join();
    // Nothing that refers to this test stays queued for the next.
    while (async_task_mgr().has_main_work())
        async_task_mgr().run_main_queue();
    EXPECT_TRUE(answered_in_time);
    EXPECT_EQ(ran, burst);
}

TEST_F(Application_loop, WithoutRunLoopOneFrameThenShutdown) {
    // With run_loop false the loop runs one frame and shuts down.
    Test_app app(time_, false);
    app.process();
    EXPECT_EQ(app.frame_ticks.size(), 1u);
    EXPECT_EQ(app.shutdowns, 1);
}

TEST_F(Application_loop, SecondInstanceIsRefused) {
    Test_app first(time_, true, "velk_test_instance");
    // The first instance still holds the mutex, so the second construction throws and the current
    // application stays the first.
    EXPECT_THROW(Test_app(time_, true, "velk_test_instance"), Exception_more_one_instance);
    EXPECT_EQ(current_application(), &first);
}

TEST(Session_guid, ThirdGroupIsLowercase) {
    const platform::Guid guid{
        0x1A2B3C4D, 0xABCD, 0x4A3B, {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x0A, 0xFF}};
    // Data3 0x4A3B is written "4a3b" while the other groups stay upper case; the eight bytes split
    // two and six.
    EXPECT_EQ(format_session_guid(guid), "1A2B3C4D-ABCD-4a3b-DEAD-BEEF01020AFF");
}

}  // namespace
}  // namespace omra_zast::common
