#include "tasks/async_task_mgr.h"

#include <gtest/gtest.h>
#include <platform/clock.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace omra_zast::common {
namespace {

using namespace std::chrono_literals;

// Each test declares its manager after everything its tasks touch, so the workers are stopped
// before those go away.

// Generous: a fault makes a wait fail instead of hanging the test.
constexpr auto wait_limit = 10s;

// Counts events from any thread.
class Counter {
public:
    void add() {
        {
            std::lock_guard lock(mutex_);
            ++count_;
        }
        changed_.notify_all();
    }

    bool wait_for(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, wait_limit, [&] { return count_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

// Holds tasks until opened.
class Gate {
public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

    void pass() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Remembers which thread ran each task, in the order they ran.
class Run_log {
public:
    void note(int task) {
        std::lock_guard lock(mutex_);
        tasks_.push_back(task);
        threads_.push_back(std::this_thread::get_id());
    }

    std::vector<int> tasks() {
        std::lock_guard lock(mutex_);
        return tasks_;
    }

    std::set<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return {threads_.begin(), threads_.end()};
    }

private:
    std::mutex mutex_;
    std::vector<int> tasks_;
    std::vector<std::thread::id> threads_;
};

TEST(Async_task_mgr_test, DedicatedWorkerRunsItsTasksOneAtATimeInPostingOrder) {
    constexpr int task_count = 10;
    Run_log log;
    Counter done;
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    auto task = [&](int number) {
        return [&, number] {
            overlapped = overlapped || running.fetch_add(1) != 0;
            std::this_thread::sleep_for(2ms);
            log.note(number);
            running.fetch_sub(1);
            done.add();
        };
    };

    Async_task_mgr manager;
    const int id = manager.post_task_to_thread(task(0), 0);
    ASSERT_NE(id, 0);
    for (int number = 1; number < task_count; ++number)
        EXPECT_EQ(manager.post_task_to_thread(task(number), id), id);

    ASSERT_TRUE(done.wait_for(task_count));
    EXPECT_EQ(log.tasks(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(log.threads().size(), 1u);
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(manager.general_worker_count(), 0u);
}

TEST(Async_task_mgr_test, DedicatedWorkerNeverTakesGeneralTasks) {
    constexpr int task_count = 20;
    Run_log dedicated_log;
    Counter dedicated_done;
    Run_log general_log;
    Counter general_done;
    Async_task_mgr manager;
    manager.post_task_to_thread(
        [&] {
            dedicated_log.note(0);
            dedicated_done.add();
        },
        0);
    ASSERT_TRUE(dedicated_done.wait_for(1));

    // Slow general tasks keep the general workers busy while the idle dedicated worker is
    // woken by every post.
    for (int number = 0; number < task_count; ++number) {
        manager.post_task([&, number] {
            std::this_thread::sleep_for(5ms);
            general_log.note(number);
            general_done.add();
        });
    }

    ASSERT_TRUE(general_done.wait_for(task_count));
    const auto dedicated_thread = *dedicated_log.threads().begin();
    EXPECT_EQ(general_log.threads().count(dedicated_thread), 0u);
}

TEST(Async_task_mgr_test, PostTrimsIdleGeneralWorkersDownToFive) {
    constexpr int busy_count = 8;
    Run_log dedicated_log;
    Counter dedicated_done;
    Gate gate;
    Counter started;
    Counter finished;
    Counter next_done;
    Async_task_mgr manager;
    const int dedicated = manager.post_task_to_thread(
        [&] {
            dedicated_log.note(0);
            dedicated_done.add();
        },
        0);
    ASSERT_TRUE(dedicated_done.wait_for(1));

    // Each task is posted once the previous one runs, so every post finds all workers busy;
    // busy workers are never trimmed, so the pool grows to eight.
    for (int number = 1; number <= busy_count; ++number) {
        manager.post_task([&] {
            started.add();
            gate.pass();
            finished.add();
        });
        ASSERT_TRUE(started.wait_for(number));
    }
    EXPECT_EQ(manager.general_worker_count(), 8u);

    gate.open();
    ASSERT_TRUE(finished.wait_for(busy_count));
    // A worker marks itself idle just after its task returns.
    std::this_thread::sleep_for(500ms);

    manager.post_task([&] { next_done.add(); });
    EXPECT_EQ(manager.general_worker_count(), 5u);
    ASSERT_TRUE(next_done.wait_for(1));

    manager.post_task_to_thread(
        [&] {
            dedicated_log.note(1);
            dedicated_done.add();
        },
        dedicated);
    ASSERT_TRUE(dedicated_done.wait_for(2));
    EXPECT_EQ(dedicated_log.threads().size(), 1u) << "the dedicated worker is never trimmed";
    EXPECT_EQ(manager.general_worker_count(), 5u);
}

struct Delay_case {
    const char* name;
    bool dedicated;

    friend void PrintTo(const Delay_case& delay_case, std::ostream* out) {
        *out << delay_case.name;
    }
};

class Async_task_mgr_delay_test : public ::testing::TestWithParam<Delay_case> {};

TEST_P(Async_task_mgr_delay_test, DelayedTaskStartsNoSoonerThanItsDelayAndLetsLaterTasksPass) {
    constexpr std::uint32_t delay_ms = 1000;
    Run_log log;
    Counter done;
    std::atomic<std::uint32_t> delayed_start_tick = 0;
    Async_task_mgr manager;

    const int dedicated = GetParam().dedicated ? manager.post_task_to_thread({}, 0) : 0;
    auto post = [&](Async_task_mgr::Task task, std::uint32_t delay) {
        if (GetParam().dedicated)
            manager.post_task_to_thread(std::move(task), dedicated, delay);
        else
            manager.post_task(std::move(task), delay);
    };

    const auto posted_at = std::chrono::steady_clock::now();
    const std::uint32_t posted_tick = platform::tick_count();
    post(
        [&] {
            delayed_start_tick = platform::tick_count();
            log.note(1);
            done.add();
        },
        delay_ms);
    post(
        [&] {
            log.note(0);
            done.add();
        },
        0);

    ASSERT_TRUE(done.wait_for(2));
    EXPECT_GE(delayed_start_tick - posted_tick, delay_ms);
    EXPECT_LT(std::chrono::steady_clock::now() - posted_at, 5s) << "woken when due";
    EXPECT_EQ(log.tasks(), (std::vector<int>{0, 1}));
}

INSTANTIATE_TEST_SUITE_P(Workers,
                         Async_task_mgr_delay_test,
                         ::testing::Values(Delay_case{"general", false},
                                           Delay_case{"dedicated", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A tick clock that the test moves: it jumps as the real one does over a suspend, while the
// steady clock stands still. It counts its readers' looks.
std::atomic<std::uint32_t> fake_ticks = 0;
std::atomic<int> fake_tick_reads = 0;
std::uint32_t read_fake_ticks() {
    ++fake_tick_reads;
    return fake_ticks;
}

// Until the clock has been read again: a worker has then looked at its tasks since the post.
bool await_a_look_at_the_clock() {
    const int reads = fake_tick_reads;
    const auto deadline = std::chrono::steady_clock::now() + wait_limit;
    while (fake_tick_reads == reads) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST_P(Async_task_mgr_delay_test, DelayedTaskRunsWhenTheTickClockJumpsPastItsDueTime) {
    constexpr std::uint32_t one_hour_ms = 3'600'000;
    Counter done;
    fake_ticks = 0xFFFF'0000;  // across the wrap as well
    Async_task_mgr manager(&read_fake_ticks);
    const auto task = [&] { done.add(); };
    if (GetParam().dedicated)
        manager.post_task_to_thread(task, 0, one_hour_ms);
    else
        manager.post_task(task, one_hour_ms);
    // The worker goes to sleep with the task not due; it must not sleep past the jump.
    EXPECT_TRUE(await_a_look_at_the_clock());

    fake_ticks += one_hour_ms;
    EXPECT_TRUE(done.wait_for(1)) << "a worker slept on another clock than the due time's";
}

TEST(Async_task_mgr_test, FunctionPostedDuringARunWaitsForTheNextRun) {
    Async_task_mgr manager;
    std::vector<int> ran;
    manager.post_to_main([&] {
        ran.push_back(1);
        manager.post_to_main([&] { ran.push_back(2); });
    });

    manager.run_main_queue();
    EXPECT_EQ(ran, (std::vector<int>{1}));
    manager.run_main_queue();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(Async_task_mgr_test, KeepAliveIsReleasedAfterItsBatchHasRun) {
    Async_task_mgr manager;
    auto with_function = std::make_shared<int>(1);
    auto alone = std::make_shared<int>(2);
    std::weak_ptr<int> with_function_watch = with_function;
    std::weak_ptr<int> alone_watch = alone;
    bool alive_during_batch = false;

    EXPECT_TRUE(manager.post_to_main([&] { alive_during_batch = !with_function_watch.expired(); },
                                     std::move(with_function)));
    EXPECT_TRUE(manager.post_to_main(nullptr, std::move(alone)));
    EXPECT_FALSE(manager.post_to_main(nullptr, nullptr));
    EXPECT_FALSE(alone_watch.expired());

    manager.run_main_queue();
    EXPECT_TRUE(alive_during_batch);
    EXPECT_TRUE(with_function_watch.expired());
    EXPECT_TRUE(alone_watch.expired());
}

TEST(Async_task_mgr_test, WorkerResultsRunOnTheThreadThatRunsTheMainQueue) {
    constexpr std::size_t task_count = 20;
    std::vector<std::thread::id> result_threads;
    Async_task_mgr manager;
    for (std::size_t number = 0; number < task_count; ++number) {
        manager.post_task([&] {
            manager.post_to_main([&] { result_threads.push_back(std::this_thread::get_id()); });
        });
    }

    const auto deadline = std::chrono::steady_clock::now() + wait_limit;
    while (result_threads.size() < task_count && std::chrono::steady_clock::now() < deadline) {
        manager.run_main_queue();
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(result_threads.size(), task_count);
    for (const auto& thread : result_threads)
        EXPECT_EQ(thread, std::this_thread::get_id());
}

std::ptrdiff_t thread_count() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return std::distance(std::filesystem::begin(tasks), std::filesystem::end(tasks));
}

// Whether this process is down to `count` threads within a generous bound.
bool threads_end_with(std::ptrdiff_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (thread_count() > count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(Async_task_mgr_test, DestructionLeavesAnOverrunningTaskToFinishOnItsOwn) {
    // Shared so that the task can still reach it after this test has moved on.
    struct Overrun {
        Gate gate;
        Counter started;
        Counter finished;
    };
    auto overrun = std::make_shared<Overrun>();
    // ThreadSanitizer starts a thread of its own beside the process's first one: it must be
    // there before the count, or the count never comes back down to it.
    std::thread([] {}).join();
    const std::ptrdiff_t threads_before = thread_count();
    auto manager = std::make_unique<Async_task_mgr>();
    manager->post_task([overrun] {
        overrun->started.add();
        overrun->gate.pass();
        overrun->finished.add();
    });
    ASSERT_TRUE(overrun->started.wait_for(1));

    manager.reset();
    overrun->gate.open();
    EXPECT_TRUE(overrun->finished.wait_for(1));
    // The worker's own state goes when its thread has ended; a process that ends first would
    // leave it for the leak checker to find.
    EXPECT_TRUE(threads_end_with(threads_before));
}

}  // namespace
}  // namespace omra_zast::common
