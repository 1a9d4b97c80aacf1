#include <exception>
#include <string>

#include "logging/log.h"
#include "task_state.h"

namespace omra_zast::http_util {

std::size_t discard_body(char* /*data*/, std::size_t size, std::size_t count, void* /*task*/) {
    return size * count;
}

// A short count makes libcurl end the transfer with a write error: the task fails with status
// 1024, and an answer cut short is dropped rather than read as a whole one.
std::size_t append_to_body(char* data, std::size_t size, std::size_t count, void* task) {
    auto& state = *static_cast<Task_state*>(task);
    std::string& body = state.res.rsp_data;
    if (size * count > Task_state::longest_kept_body - body.size()) {
        VLOG(error, "[http_client]answer longer than %zu bytes, task failed, url:%s",
             Task_state::longest_kept_body, state.res.url.c_str());
        std::string().swap(body);
        return 0;
    }
    try {
        body.append(data, size * count);
        return size * count;
    } catch (...) {
        state.callback_exception = std::current_exception();
        return 0;
    }
}

// A failed disk write fails the task rather than leaving a cut-off file behind a success.
std::size_t write_to_download_file(char* data, std::size_t size, std::size_t count, void* task) {
    auto& state = *static_cast<Task_state*>(task);
    return std::fwrite(data, 1, size * count, state.download_file.get());
}

}  // namespace omra_zast::http_util
