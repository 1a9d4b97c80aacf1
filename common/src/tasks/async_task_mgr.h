#pragma once

// The process's way of running work off the main thread and of getting results back onto it.
//
// General workers take any task posted with post_task. One is added whenever a post finds
// them all busy, and each post first trims the idle ones beyond five. A dedicated worker,
// made by post_task_to_thread with id 0, runs only the tasks addressed to its id, one after
// another in posting order. Idle workers sleep until a post wakes them or until a delayed
// task of theirs falls due, by the tick clock, suspended time included.
//
// The main-thread queue is run by the application's loop, which a post wakes: functions posted
// there from any thread run on the main thread in posting order, between pumps and frames,
// never concurrently with the components.

#include <platform/clock.h>
#include <platform/thread.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace omra_zast::common {

class Async_task_mgr {
public:
    using Task = std::function<void()>;

    // Milliseconds on the clock that delays are measured on; it wraps like the tick count.
    using Tick_source = std::uint32_t (*)();

    // Delays are measured on `ticks`, which counts time spent suspended.
    explicit Async_task_mgr(Tick_source ticks = &platform::tick_count);
    // Stops every worker and drops the tasks still queued. A worker still running a task
    // after a second is left to finish it on its own.
    ~Async_task_mgr();
    Async_task_mgr(const Async_task_mgr&) = delete;
    Async_task_mgr& operator=(const Async_task_mgr&) = delete;

    // The task starts no sooner than delay_ms after posting. Tasks must not throw.
    void post_task(Task task, std::uint32_t delay_ms = 0);
    // Id 0 makes a new dedicated worker. Returns the id the task went to, which the caller
    // keeps to send later tasks to the same thread.
    int post_task_to_thread(Task task, int task_thread_id, std::uint32_t delay_ms = 0);

    // Any thread. keep_alive is released once the batch that takes it has run. Returns whether
    // anything was queued. Wakes the main thread when one is set.
    bool post_to_main(Task task, std::shared_ptr<void> keep_alive = nullptr);
    // Main thread. Runs what was posted before the call; whatever those functions post waits
    // for the next call. When `go_on` answers false before a function, the batch stops there
    // and its rest runs first at the next call.
    void run_main_queue(const std::function<bool()>& go_on = {});
    // Main thread. Whether functions wait for a run of the main queue: the rest of a batch cut
    // short, or new posts. The rest of a batch has no wake-up of its own, so a loop asks this
    // before it sleeps.
    bool has_main_work();
    // The thread whose wait a post to the main queue ends.
    void set_main_thread(platform::Thread_id thread);

    std::size_t general_worker_count() const;

private:
    class Pool;

    // Shared with the worker threads, as a worker left to finish a task outlives the manager.
    std::shared_ptr<Pool> pool_;

    std::mutex main_mutex_;
    std::vector<Task> main_functions_;
    std::vector<std::shared_ptr<void>> main_keep_alive_;
    std::optional<platform::Thread_id> main_thread_;  // guarded by main_mutex_

    // Main thread only: the batch being run, when a call stopped before its end.
    std::deque<Task> batch_;
    std::vector<std::shared_ptr<void>> batch_keep_alive_;
};

// The process's manager, made on first use and never destroyed.
Async_task_mgr& async_task_mgr();

}  // namespace omra_zast::common
