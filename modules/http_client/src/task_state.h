#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>

#include "curl_handles.h"
#include "http_client/http_res.h"
#include "http_client/http_task.h"
#include "multipart_form.h"
#include "platform/thread.h"

namespace omra_zast::http_util {

// Everything one task owns. Built and delivered on the owner thread; between a successful
// start and its delivery only the worker touches it, so it needs no lock.
class Task_state {
public:
    static constexpr std::uint32_t progress_interval_ms = 500;
    // The answers the helper keeps (settings, picture upload and record answers, the overlay
    // check list) are a few kilobytes: a longer one is no answer of theirs, and is not held
    // in memory.
    static constexpr std::size_t longest_kept_body = 1024 * 1024;

    Http_task::Completion_callback completion;
    Http_task::Progress_callback progress;
    http_res res;
    Multipart_form form;
    File_stream download_file;
    std::filesystem::path download_target;
    std::filesystem::path download_temp;
    platform::Thread_id owner_thread = 0;
    std::uint32_t progress_message = 0;
    std::uint32_t last_progress_tick = 0;
    Header_list headers;
    // libcurl cannot carry an exception through its C frames: a callback parks it here and
    // the transfer step rethrows it once libcurl has returned.
    std::exception_ptr callback_exception;
    // Declared last so that it is released first, while the form, the header list and the
    // buffers it points at still live.
    Easy_handle easy;
};

// libcurl callbacks; `task` is the Task_state.
std::size_t discard_body(char* data, std::size_t size, std::size_t count, void* task);
std::size_t append_to_body(char* data, std::size_t size, std::size_t count, void* task);
std::size_t write_to_download_file(char* data, std::size_t size, std::size_t count, void* task);
int on_transfer_progress(void* task,
                         curl_off_t download_total,
                         curl_off_t downloaded,
                         curl_off_t upload_total,
                         curl_off_t uploaded);

// The internals of a task, for the client that runs and delivers it.
Task_state& state_of(Http_task& task);

// Runs on the worker: the transfer itself, then the download file's move and the end tick.
void run_transfer(Task_state& task);

}  // namespace omra_zast::http_util
