#include <exception>
#include <functional>
#include <memory>

#include "platform/clock.h"
#include "platform/message_queue.h"
#include "task_state.h"

namespace omra_zast::http_util {

namespace {

// True once the interval has passed since the last notification; the first call only starts
// the clock. Tick differences stay right across the 32-bit wrap.
bool progress_due(Task_state& task, std::uint32_t now) {
    if (task.last_progress_tick == 0) {
        task.last_progress_tick = now;
    }
    if (now - task.last_progress_tick <= Task_state::progress_interval_ms) {
        return false;
    }
    task.last_progress_tick = now;
    return true;
}

// The notification travels to the owner thread as a heap callable that its hook runs and
// frees.
void post_progress(Task_state& task, std::uint32_t received, std::uint32_t total) {
    auto notify = std::make_unique<std::function<void()>>(
        [callback = task.progress, id = static_cast<std::uint32_t>(task.res.task_id), received,
         total] { callback(id, received, total); });
    if (platform::post_thread_message(task.owner_thread, task.progress_message,
                                      reinterpret_cast<std::uintptr_t>(notify.get()), 0)) {
        (void)notify.release();
    } else {
        task.res.status = http_status_transfer_failed;
    }
}

}  // namespace

int on_transfer_progress(void* task,
                         curl_off_t download_total,
                         curl_off_t downloaded,
                         curl_off_t /*upload_total*/,
                         curl_off_t /*uploaded*/) {
    auto& state = *static_cast<Task_state*>(task);
    try {
        if (progress_due(state, platform::tick_count()) && state.progress &&
            state.progress_message != 0) {
            post_progress(state, static_cast<std::uint32_t>(downloaded),
                          static_cast<std::uint32_t>(download_total));
        }
        return 0;
    } catch (...) {
        state.callback_exception = std::current_exception();
        return 1;
    }
}

}  // namespace omra_zast::http_util
