/*
 * Runs HTTP tasks on one worker thread and delivers each result on the thread that built the task,
 * using thread messages. init installs a get-message hook and starts the worker. start posts the
 * task pointer to the worker, which performs the transfer and posts the same pointer back to the
 * owner thread. There the hook runs the completion callback and frees the task. Progress
 * notifications reach the owner by the same route, and each successful post hands the object to
 * its receiver.
 */
#include "http_client/http_client.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/clock.h"
#include "platform/message_queue.h"
#include "platform/process.h"
#include "platform/signal_stack.h"
#include "platform/thread.h"
#include "task_state.h"

namespace omra_zast::http_util {

namespace {

constexpr std::chrono::milliseconds worker_start_timeout{5000};

// The placeholder takes the process id, so for process 1234 "do work msg id {}" becomes "do work
// msg id 1234", and each process registers names of its own.
std::uint32_t register_message(std::string_view pattern) {
    return platform::register_window_message(
        fmt::format(fmt::runtime(pattern), platform::current_process_id()));
}

platform::Message get_message() {
    platform::Message message;
    while (!platform::peek_message(message)) {
        platform::wait_for_message(std::numeric_limits<std::uint32_t>::max());
    }
    return message;
}

template <typename T>
std::uintptr_t as_wparam(T* pointer) {
    return reinterpret_cast<std::uintptr_t>(pointer);
}

// Turns a posted wparam back into an owning pointer, so whoever takes it frees the object. Each
// posted pointer must be taken exactly once.
template <typename T>
std::unique_ptr<T> take_wparam(const platform::Message& message) {
    return std::unique_ptr<T>(reinterpret_cast<T*>(message.wparam));
}

}  // namespace

class Http_client::Pimpl {
public:
    bool init();
    std::int32_t start(std::unique_ptr<Http_task>& task, std::int32_t* error);
    void stop();
    void set_ca_bundle(std::string path);

private:
    void register_messages();
    void run_worker(std::promise<platform::Thread_id> started) const;
    void on_get_message(platform::Message& message) const;
    std::string ca_bundle() const;

    platform::Thread_id worker_thread_ = 0;
    // Atomic so that tasks started on different threads still get distinct ids; the first start
    // returns 1.
    std::atomic<std::int32_t> last_task_id_{0};
    std::uint32_t do_work_message_ = 0;
    std::uint32_t work_finish_message_ = 0;
    std::uint32_t progress_change_message_ = 0;
    bool initialised_ = false;
    mutable std::mutex ca_bundle_mutex_;
    std::string ca_bundle_;
};

void Http_client::Pimpl::register_messages() {
    do_work_message_ = register_message("do work msg id {}");
    work_finish_message_ = register_message("work finish msg id {}");
    progress_change_message_ = register_message("progress change msg id {}");
}

bool Http_client::Pimpl::init() {
    if (initialised_) {
        return true;
    }
    platform::set_get_message_hook([this](platform::Message& message) { on_get_message(message); });
    register_messages();

    std::promise<platform::Thread_id> started;
    auto worker_id = started.get_future();
    std::thread([this, started = std::move(started)]() mutable {
        run_worker(std::move(started));
    }).detach();
    // On time-out the hook is removed and initialised_ stays false, so a later init tries again.
    if (worker_id.wait_for(worker_start_timeout) != std::future_status::ready) {
        platform::set_get_message_hook({});
        return false;
    }
    worker_thread_ = worker_id.get();
    initialised_ = true;
    return true;
}

// Nothing joins the worker: unless stopped it lives as long as the process.
void Http_client::Pimpl::run_worker(std::promise<platform::Thread_id> started) const {
    const platform::Alternate_signal_stack signal_stack;
    platform::create_message_queue();
    // The message queue is created before the id is published, so start can only post once the
    // worker has a queue.
    started.set_value(platform::current_thread_id());
    for (platform::Message message = get_message(); message.message != platform::WM_QUIT;
         message = get_message()) {
        if (message.message != do_work_message_) {
            continue;
        }
        auto task = take_wparam<Http_task>(message);
        Task_state& state = state_of(*task);
        run_transfer(state);
        // If the post back fails, task still owns the object here and frees it on the worker, and
        // no completion callback runs for it.
        if (platform::post_thread_message(state.owner_thread, work_finish_message_,
                                          as_wparam(task.get()), 0)) {
            (void)task.release();
        }
    }
}

std::int32_t Http_client::Pimpl::start(std::unique_ptr<Http_task>& task, std::int32_t* error) {
    const auto report = [error](std::int32_t status) {
        if (error != nullptr) {
            *error = status;
        }
    };
    // A null task returns 0 with the error still reading ok.
    if (!task) {
        report(http_status_ok);
        return 0;
    }
    Task_state& state = state_of(*task);
    // A task rejected while it was being built is freed here with its status reported, and it
    // takes no id.
    if (state.res.status != http_status_ok) {
        report(state.res.status);
        task.reset();
        return 0;
    }
    // The bundle is read per task, so set_ca_bundle affects only tasks started after it. An empty
    // path leaves libcurl's own default in place.
    if (const std::string bundle = ca_bundle(); !bundle.empty()) {
        curl_easy_setopt(state.easy.get(), CURLOPT_CAINFO, bundle.c_str());
    }
    // Ids start at 1, so a return of 0 means the task did not start.
    const std::int32_t id = ++last_task_id_;
    state.res.task_id = id;
    state.progress_message = progress_change_message_;
    state.res.start_tick = platform::tick_count();
    state.res.end_tick = 0;
    if (!platform::post_thread_message(worker_thread_, do_work_message_, as_wparam(task.get()),
                                       0)) {
        report(http_status_transfer_failed);
        task.reset();
        return 0;
    }
    (void)task.release();
    report(http_status_ok);
    return id;
}

// Runs inside the delivery thread's peek_message; a handled message becomes WM_NULL so that
// the thread's own loop passes over it.
void Http_client::Pimpl::on_get_message(platform::Message& message) const {
    if (message.message == work_finish_message_) {
        // The task is freed when this branch ends, after the completion callback has returned.
        const auto task = take_wparam<Http_task>(message);
        const Task_state& state = state_of(*task);
        if (state.completion) {
            state.completion(state.res);
        }
    } else if (message.message == progress_change_message_) {
        const auto notify = take_wparam<std::function<void()>>(message);
        (*notify)();
    } else {
        return;
    }
    message.message = platform::WM_NULL;
}

void Http_client::Pimpl::stop() {
    platform::post_thread_message(worker_thread_, platform::WM_QUIT, 0, 0);
    // With the hook removed, finish and progress messages that reach the owner thread afterwards
    // are no longer handled here.
    platform::set_get_message_hook({});
}

void Http_client::Pimpl::set_ca_bundle(std::string path) {
    const std::lock_guard lock(ca_bundle_mutex_);
    ca_bundle_ = std::move(path);
}

std::string Http_client::Pimpl::ca_bundle() const {
    const std::lock_guard lock(ca_bundle_mutex_);
    return ca_bundle_;
}

Http_client::Http_client() : pimpl_(std::make_unique<Pimpl>()) {}
Http_client::~Http_client() = default;

bool Http_client::init() {
    return pimpl_->init();
}

std::int32_t Http_client::start_task(std::unique_ptr<Http_task>& task, std::int32_t* error) {
    return pimpl_->start(task, error);
}

void Http_client::stop() {
    pimpl_->stop();
}

void Http_client::set_ca_bundle(std::string path) {
    pimpl_->set_ca_bundle(std::move(path));
}

// Created on first use and never destroyed, so the detached worker and the hook, which both hold
// the Pimpl's this, never see it gone.
Http_client& get_http_client() {
    static auto* client = new Http_client;
    return *client;
}

}  // namespace omra_zast::http_util
