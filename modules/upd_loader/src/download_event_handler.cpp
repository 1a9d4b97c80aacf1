/*
 * Adapts the downloader library's two callback interfaces into the manager's Download_events
 * calls, logging each failure on the way. Progress from either interface becomes on_dll_progress
 * with five values, and each end, success or failure, goes through finished to on_dll_finished.
 * Every call locks the weak reference first, so callbacks that arrive after the manager is gone
 * are dropped.
 */
#include "download_event_handler.h"

#include "logging/log.h"

namespace omra_zast::upd_loader {

namespace {

void log_failure(std::int32_t task_id, std::int32_t code) {
    VLOG_FMT(error, "download fail event from tarnis dl: task ({}), err ({})", task_id, code);
}

}  // namespace

void Download_event_handler::OnProgress(std::int32_t task_id,
                                        std::intptr_t,
                                        std::int64_t v1,
                                        std::int64_t v2,
                                        std::int64_t v3,
                                        std::int64_t v4,
                                        std::int64_t v5) {
    // The context argument is ignored, and the five values pass through in their order.
    if (const auto events = events_.lock())
        events->on_dll_progress(task_id, {v1, v2, v3, v4, v5});
}

void Download_event_handler::OnFinished(std::int32_t task_id,
                                        std::intptr_t,
                                        std::int32_t error_code,
                                        std::int64_t v1,
                                        std::int64_t v2) {
    if (error_code != 0)
        log_failure(task_id, error_code);
    finished(task_id, error_code, v1, v2);
}

void Download_event_handler::OnDownloadEvent(void*,
                                             std::int32_t task_id,
                                             std::int32_t type,
                                             const std::int64_t* data) {
    // Without data nothing can be read, so the event is dropped.
    if (data == nullptr)
        return;
    // Progress data carries three values, placed in slots 0, 2 and 4 with zeros between, so
    // listeners see the same layout as from OnProgress. A success ends the task with code 0 and
    // data[1] as v1. Any other type is ignored.
    if (type == progress) {
        if (const auto events = events_.lock())
            events->on_dll_progress(task_id, {data[0], 0, data[1], 0, data[2]});
    } else if (type == success) {
        finished(task_id, 0, data[1], 0);
    }
}

void Download_event_handler::OnDownloadFailed(std::int32_t task_id, std::int32_t error_code) {
    log_failure(task_id, error_code);
    finished(task_id, error_code, 0, 0);
}

void Download_event_handler::finished(std::int32_t task_id,
                                      std::int32_t code,
                                      std::int64_t v1,
                                      std::int64_t v2) {
    if (const auto events = events_.lock())
        events->on_dll_finished(task_id, code, v1, v2);
}

}  // namespace omra_zast::upd_loader
