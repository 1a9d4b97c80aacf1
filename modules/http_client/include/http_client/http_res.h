#pragma once

#include <cstdint>
#include <string>

namespace omra_zast::http_util {

// Outcome values of http_res::status.
enum Http_status : std::int32_t {
    http_status_ok = 0,
    http_status_no_handle = 1,
    http_status_timed_out = 3,
    http_status_file_open_failed = 4,
    http_status_bad_argument = 5,
    http_status_exception = 6,
    http_status_transfer_failed = 1024,
};

// What a completion callback receives. Callers treat a task as successful when status is 0
// and http_code is 200; any other HTTP status still counts as a response.
struct http_res {
    std::string rsp_data;  // the body, only when the task keeps it
    std::int32_t status = http_status_ok;
    std::int32_t reserved = 0;
    bool finished = false;
    std::int32_t http_code = 0;  // 0: no attempt completed; -1: the transfer threw
    std::int32_t task_id = 0;
    std::int32_t curl_code = 0;  // 28 after a time-out or exception, else -(libcurl code)
    std::uint32_t start_tick = 0;
    std::uint32_t end_tick = 0;
    std::string url;
};

}  // namespace omra_zast::http_util
