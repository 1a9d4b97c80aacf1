/*
 * Performs one task's transfer on the worker and records the outcome in res. The outcome covers
 * the CURLcode and response code, any exception raised in a callback, and the download file's
 * final move.
 */
#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

#include "logging/log.h"
#include "platform/clock.h"
#include "task_state.h"

namespace omra_zast::http_util {

namespace {

void record_outcome(http_res& res, CURLcode code, long response_code) {
    if (code == CURLE_OK) {
        res.http_code = static_cast<std::int32_t>(response_code);
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        res.status = http_status_timed_out;
        res.curl_code = CURLE_OPERATION_TIMEDOUT;
    } else {
        res.status = http_status_transfer_failed;
        // Other failures are stored negated, so a code of 7 becomes -7, while a time-out keeps 28.
        res.curl_code = -static_cast<std::int32_t>(code);
    }
}

// One attempt: the response code decides nothing here, the caller inspects it.
void perform(Task_state& task) {
    CURL* easy = task.easy.get();
    if (!task.form.empty()) {
        // The form is attached here, so every section added before start goes out.
        curl_easy_setopt(easy, CURLOPT_MIMEPOST, task.form.mime());
    }
    const CURLcode code = curl_easy_perform(easy);
    if (task.callback_exception) {
        // The exception is cleared before it is thrown again, so it is raised only once;
        // perform_guarded catches it.
        std::rethrow_exception(std::exchange(task.callback_exception, nullptr));
    }
    long response_code = 0;
    if (code == CURLE_OK) {
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response_code);
    }
    record_outcome(task.res, code, response_code);
}

void perform_guarded(Task_state& task) {
    try {
        perform(task);
    } catch (...) {
        task.res.status = http_status_exception;
        task.res.http_code = -1;
        task.res.curl_code = CURLE_OPERATION_TIMEDOUT;
        VLOG(notice, "curl request crash");
    }
}

// Whatever the outcome, a download that brought any bytes replaces the target; an empty one
// leaves the target untouched and its ".dat" file behind.
void finish_download(Task_state& task) {
    if (!task.download_file) {
        return;
    }
    std::fseek(task.download_file.get(), 0, SEEK_END);
    // ftell gives -1 on failure, which, like 0, leaves the file where it is.
    const long size = std::ftell(task.download_file.get());
    task.download_file.reset();
    if (size > 0) {
        std::error_code ignored;
        // A failed rename is ignored, and the data stays in the ".dat" file.
        std::filesystem::rename(task.download_temp, task.download_target, ignored);
    }
}

}  // namespace

void run_transfer(Task_state& task) {
    // A task with an error status or no handle skips the transfer but is still marked finished and
    // stamped.
    if (task.res.status == http_status_ok && task.easy) {
        perform_guarded(task);
    }
    finish_download(task);
    task.res.finished = true;
    task.res.end_tick = platform::tick_count();
}

}  // namespace omra_zast::http_util
