#pragma once

// How the uploader reads the web service's answers to its two requests.

#include <string>

#include "http_client/http_res.h"

namespace omra_zast::mira_plugin {

inline constexpr int record_transfer_failed = 101;
inline constexpr int record_answer_unreadable = 102;

struct Upload_answer {
    // 0: stored; -1 when the answer does not say.
    int error_code = -1;
    // Only read when the picture was stored.
    std::string picture_url;
};

// From an answer whose single quotes already stand as double quotes. "Result"."error_code"
// unless missing or -1, then "retCode".
Upload_answer read_upload_answer(const std::string& body);

// The record answer's error code: "result"."error_code", or record_transfer_failed when no
// 200 answer came, record_answer_unreadable when the body has no such member or its value is
// no 32-bit integer. Logs and echoes what it reads.
int read_record_answer(const http_util::http_res& response);

}  // namespace omra_zast::mira_plugin
