#include <exception>

#include "task_state.h"

namespace omra_zast::http_util {

std::size_t discard_body(char* /*data*/, std::size_t size, std::size_t count, void* /*task*/) {
    return size * count;
}

// A short count makes libcurl end the transfer with a write error.
std::size_t append_to_body(char* data, std::size_t size, std::size_t count, void* task) {
    auto& state = *static_cast<Task_state*>(task);
    try {
        state.res.rsp_data.append(data, size * count);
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
