#include "tasks/async_task_mgr.h"

#include <fmt/format.h>
#include <platform/clock.h>
#include <platform/message_queue.h>
#include <platform/process.h>
#include <platform/signal_stack.h>
#include <platform/thread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <list>
#include <optional>
#include <string>
#include <thread>

#include "logging/log.h"

namespace omra_zast::common {

namespace {

constexpr int any_general_worker = 0;
constexpr std::size_t max_idle_general_workers = 5;
constexpr auto worker_stop_timeout = std::chrono::milliseconds(1000);
// Due times are on the tick clock, which runs on while the machine is suspended; a timed
// wait runs on the steady clock, which stops. A worker therefore sleeps at most this long
// before it reads the tick clock again, so that a suspend makes a task late by no more.
constexpr auto longest_timed_sleep = std::chrono::milliseconds(200);

// Manual reset: stays set until the worker clears it, so a worker that has just finished a
// task goes on to the next one without sleeping.
class Wake_event {
public:
    void set() {
        {
            std::lock_guard lock(mutex_);
            set_ = true;
        }
        woken_.notify_one();
    }

    void clear() {
        std::lock_guard lock(mutex_);
        set_ = false;
    }

    // Without a limit, sleeps until set.
    void wait(std::optional<std::chrono::milliseconds> limit) {
        std::unique_lock lock(mutex_);
        if (limit)
            woken_.wait_for(lock, *limit, [this] { return set_; });
        else
            woken_.wait(lock, [this] { return set_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool set_ = false;
};

struct Task_record {
    Async_task_mgr::Task function;
    int target;  // a dedicated worker's id, or any_general_worker
    std::uint32_t post_tick;
    std::uint32_t delay_ms;

    // Tick counts wrap; the unsigned difference stays right across the wrap.
    std::uint32_t elapsed_ms(std::uint32_t now) const { return now - post_tick; }
    bool due(std::uint32_t now) const { return delay_ms == 0 || elapsed_ms(now) >= delay_ms; }
    // Only while not due.
    std::uint32_t ms_until_due(std::uint32_t now) const { return delay_ms - elapsed_ms(now); }
};

struct Worker {
    Worker(int id, bool is_dedicated, std::string name)
        : task_thread_id(id), dedicated(is_dedicated), event_name(std::move(name)) {}

    bool takes(const Task_record& task) const {
        return task.target == task_thread_id || (task.target == any_general_worker && !dedicated);
    }
    bool idle_general() const { return !dedicated && !busy; }

    const int task_thread_id;
    const bool dedicated;
    const std::string event_name;  // the event's name where events are named objects; a label here
    Wake_event wake;
    bool stop = false;  // guarded by the list lock, like busy
    bool busy = false;
    std::thread thread;
    std::future<void> exited;
};

using Worker_ptr = std::shared_ptr<Worker>;

std::size_t count_general(const std::vector<Worker_ptr>& workers) {
    return static_cast<std::size_t>(std::ranges::count_if(
        workers, [](const Worker_ptr& worker) { return !worker->dedicated; }));
}

}  // namespace

// The task list and the workers. Worker threads share it with the manager, so a worker that
// had to be left running still finds its locks after the manager is gone.
class Async_task_mgr::Pool : public std::enable_shared_from_this<Pool> {
public:
    explicit Pool(Tick_source ticks) : ticks_(ticks) {}

    // Returns whether a general worker is free to take the task.
    bool queue(Task task, int target, std::uint32_t delay_ms) {
        std::lock_guard lock(list_mutex_);
        tasks_.push_back({std::move(task), target, ticks_(), delay_ms});
        return std::ranges::any_of(workers_, &Worker::idle_general);
    }

    int append_new_thread(bool dedicated) {
        std::lock_guard lock(list_mutex_);
        const int id = ++worker_counter_;
        auto worker = std::make_shared<Worker>(
            id, dedicated,
            fmt::format("{}_ASYNC_TASK_MGR_EV_{}_",
                        static_cast<unsigned long>(platform::current_process_id()),
                        static_cast<unsigned>(++event_counter_)));
        std::promise<void> exited;
        worker->exited = exited.get_future();
        worker->thread =
            std::thread([pool = shared_from_this(), worker, exited = std::move(exited)]() mutable {
                exited.set_value_at_thread_exit();
                pool->work(*worker);
            });
        workers_.push_back(std::move(worker));
        return id;
    }

    void wake_all() {
        std::lock_guard lock(list_mutex_);
        for (const auto& worker : workers_)
            worker->wake.set();
    }

    void trim_idle_general_workers() {
        std::lock_guard reaper(reaper_mutex_);
        stop_workers(take_excess_idle_general_workers());
    }

    void stop_all() {
        std::lock_guard reaper(reaper_mutex_);
        std::vector<Worker_ptr> workers;
        std::list<Task_record> dropped_tasks;
        {
            std::lock_guard lock(list_mutex_);
            for (const auto& worker : workers_)
                worker->stop = true;
            workers.swap(workers_);
            dropped_tasks.swap(tasks_);
        }
        stop_workers(workers);
    }

    std::size_t general_worker_count() const {
        std::lock_guard lock(list_mutex_);
        return count_general(workers_);
    }

private:
    void work(Worker& worker) {
        const platform::Alternate_signal_stack signal_stack;
        VLOG(trace, "[Async_task_mgr]AppendNewThread task_thread_id:%d, true thread_id:%d",
             worker.task_thread_id, platform::current_thread_id());
        std::unique_lock lock(list_mutex_);
        while (!worker.stop) {
            const std::uint32_t now = ticks_();
            if (auto task = take_due_task(worker, now)) {
                worker.busy = true;
                lock.unlock();
                run(std::move(*task));
                lock.lock();
                worker.busy = false;
                continue;
            }
            // Cleared under the list lock: a post queues under it and wakes after it, so a
            // task queued after this look always finds the event set again.
            worker.wake.clear();
            const auto limit = ms_until_next_due(worker, now);
            lock.unlock();
            worker.wake.wait(limit);
            lock.lock();
        }
    }

    static void run(Task task) {
        if (task)
            task();
    }

    std::optional<Task> take_due_task(const Worker& worker, std::uint32_t now) {
        const auto found = std::ranges::find_if(
            tasks_, [&](const Task_record& task) { return worker.takes(task) && task.due(now); });
        if (found == tasks_.end())
            return std::nullopt;
        Task task = std::move(found->function);
        tasks_.erase(found);
        return task;
    }

    std::optional<std::chrono::milliseconds> ms_until_next_due(const Worker& worker,
                                                               std::uint32_t now) const {
        std::optional<std::chrono::milliseconds> nearest;
        for (const auto& task : tasks_) {
            if (!worker.takes(task))
                continue;
            const std::chrono::milliseconds remaining(task.ms_until_due(now));
            if (!nearest || remaining < *nearest)
                nearest = remaining;
        }
        if (nearest)
            nearest = std::min(*nearest, std::chrono::milliseconds(longest_timed_sleep));
        return nearest;
    }

    // Chosen and unlisted under the list lock, stopped after it: a stopping worker may be
    // waiting for that lock, and it must not find a task there once it gets it.
    std::vector<Worker_ptr> take_excess_idle_general_workers() {
        std::vector<Worker_ptr> excess;
        std::lock_guard lock(list_mutex_);
        const std::size_t general_count = count_general(workers_);
        if (general_count <= max_idle_general_workers)
            return excess;
        const std::size_t excess_count = general_count - max_idle_general_workers;
        for (auto it = workers_.begin(); it != workers_.end() && excess.size() < excess_count;) {
            if (!(*it)->idle_general()) {
                ++it;
                continue;
            }
            (*it)->stop = true;
            excess.push_back(std::move(*it));
            it = workers_.erase(it);
        }
        return excess;
    }

    // Each worker's stop flag is already set.
    static void stop_workers(const std::vector<Worker_ptr>& workers) {
        for (const auto& worker : workers)
            worker->wake.set();
        for (const auto& worker : workers)
            join_or_abandon(*worker);
    }

    // A thread cannot be killed safely here: one that overruns is detached, and its record
    // and the pool stay alive through the references its thread holds.
    static void join_or_abandon(Worker& worker) {
        if (worker.exited.wait_for(worker_stop_timeout) == std::future_status::ready) {
            worker.thread.join();
            return;
        }
        VLOG(error, "[Async_task_mgr]ClearWorkingThreadInfo thread_id:%d,time out",
             worker.task_thread_id);
        worker.thread.detach();
    }

    const Tick_source ticks_;
    mutable std::mutex list_mutex_;
    std::mutex reaper_mutex_;  // one trim at a time; taken before the list lock
    std::list<Task_record> tasks_;
    std::vector<Worker_ptr> workers_;
    std::int32_t worker_counter_ = 0;
    std::int32_t event_counter_ = 0;
};

Async_task_mgr::Async_task_mgr(Tick_source ticks) : pool_(std::make_shared<Pool>(ticks)) {}

Async_task_mgr::~Async_task_mgr() {
    pool_->stop_all();
}

void Async_task_mgr::post_task(Task task, std::uint32_t delay_ms) {
    pool_->trim_idle_general_workers();
    if (!pool_->queue(std::move(task), any_general_worker, delay_ms))
        pool_->append_new_thread(false);
    pool_->wake_all();
}

int Async_task_mgr::post_task_to_thread(Task task, int task_thread_id, std::uint32_t delay_ms) {
    pool_->trim_idle_general_workers();
    if (task_thread_id == 0)
        task_thread_id = pool_->append_new_thread(true);
    pool_->queue(std::move(task), task_thread_id, delay_ms);
    pool_->wake_all();
    return task_thread_id;
}

bool Async_task_mgr::post_to_main(Task task, std::shared_ptr<void> keep_alive) {
    if (!task && !keep_alive)
        return false;
    std::optional<platform::Thread_id> main_thread;
    {
        std::lock_guard lock(main_mutex_);
        if (task)
            main_functions_.push_back(std::move(task));
        if (keep_alive)
            main_keep_alive_.push_back(std::move(keep_alive));
        main_thread = main_thread_;
    }
    if (main_thread)
        platform::wake_thread(*main_thread);
    return true;
}

void Async_task_mgr::run_main_queue(const std::function<bool()>& go_on) {
    if (batch_.empty()) {
        std::lock_guard lock(main_mutex_);
        batch_.assign(std::make_move_iterator(main_functions_.begin()),
                      std::make_move_iterator(main_functions_.end()));
        main_functions_.clear();
        batch_keep_alive_.swap(main_keep_alive_);
    }
    while (!batch_.empty()) {
        if (go_on && !go_on())
            return;
        // Taken out first: the function may run the queue again.
        const Task function = std::move(batch_.front());
        batch_.pop_front();
        if (function)
            function();
    }
    // Only now: the batch's functions may rely on what these references keep alive.
    batch_keep_alive_.clear();
}

bool Async_task_mgr::has_main_work() {
    if (!batch_.empty())
        return true;
    std::lock_guard lock(main_mutex_);
    return !main_functions_.empty();
}

void Async_task_mgr::set_main_thread(platform::Thread_id thread) {
    std::lock_guard lock(main_mutex_);
    main_thread_ = thread;
}

std::size_t Async_task_mgr::general_worker_count() const {
    return pool_->general_worker_count();
}

Async_task_mgr& async_task_mgr() {
    // Deliberately leaked: the process terminates itself without running static destructors.
    static Async_task_mgr& manager = *new Async_task_mgr;
    return manager;
}

}  // namespace omra_zast::common
