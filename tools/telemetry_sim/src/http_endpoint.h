#pragma once

// The telemetry service's HTTP endpoint on 127.0.0.1: takes the multipart form's "nqos" part
// of every POST, records the report it decodes and answers 200. On demand it keeps every
// request unanswered (silent), answers 500 (fail), or answers after a delay.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "report_log.h"
#include "sim_server.h"

namespace telemetry_sim {

enum class Http_mode { answer, silent, fail };

struct Http_options {
    std::uint16_t port = 0;  // 0: any free port
    Http_mode mode = Http_mode::answer;
    std::chrono::milliseconds delay{0};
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
    std::atomic<Http_mode> mode_;
    std::atomic<int> malformed_{0};
    web_service_sim::Sim_server server_;
};

}  // namespace telemetry_sim
