#pragma once

// The telemetry service's HTTP endpoint on 127.0.0.1: takes the multipart form's "nqos" part
// of every POST, records the report it decodes and answers 200. On demand it keeps every
// request unanswered (silent), answers with a failure status (fail, 500 unless told), answers
// after a delay, or answers 200 with a body of any size sent slowly.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "report_log.h"
#include "sim_server.h"

namespace telemetry_sim {

enum class Http_mode { answer, silent, fail };

struct Http_options {
    std::uint16_t port = 0;  // 0: any free port
    Http_mode mode = Http_mode::answer;
    std::chrono::milliseconds delay{0};
    int fail_status = 500;
    std::size_t answer_bytes = 0;       // 0: the answer is "ok"
    std::chrono::milliseconds drip{0};  // the answer's body is spread over this time
};

class Http_endpoint {
public:
    // Throws std::runtime_error when the server cannot start.
    Http_endpoint(Http_options options, Report_log& log);

    std::uint16_t port() const { return server_.port(); }
    void set_mode(Http_mode mode) { mode_ = mode; }
    // Requests that carried no decodable report.
    int malformed_count() const { return malformed_; }

private:
    web_service_sim::Sim_response answer(const web_service_sim::Sim_request& request);

    Report_log& log_;
    std::chrono::milliseconds delay_;
    int fail_status_;
    std::size_t answer_bytes_;
    std::chrono::milliseconds drip_;
    std::atomic<Http_mode> mode_;
    std::atomic<int> malformed_{0};
    web_service_sim::Sim_server server_;
};

}  // namespace telemetry_sim
