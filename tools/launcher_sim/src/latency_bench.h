#pragma once

// What every latency benchmark against the helper does around its own measurement: the
// command line, a session that starts the helper and waits for its standby, the helper's exit
// afterwards, and the report.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "latency_report.h"
#include "launcher_session.h"

namespace launcher_sim {

struct Latency_bench_options {
    Session_options session;
    int count = 0;                  // requests to send
    long answer_timeout_ms = 1000;  // after which an answer counts as lost
};

struct Latency_bench {
    std::string name;         // put before error messages
    std::string description;  // heads the --help text
    int default_count = 0;
    std::string count_help;
    std::string timeout_flag;  // the option that sets the answer time-out
    std::string timeout_help;
    Latency_labels labels;
    // Runs once the helper is on standby; the helper is told to exit afterwards.
    std::function<Latency_results(Launcher_session&, const Latency_bench_options&)> measure;
};

// When the "sys_pa_reply_from" carrying `msg_id` came; other frames are passed over. Nothing
// when it did not come within `timeout`.
std::optional<std::chrono::steady_clock::time_point> await_reply(Launcher_session& session,
                                                                 std::uint32_t msg_id,
                                                                 std::chrono::milliseconds timeout);

// Hands the account's key information over and waits for the plugin to be ready, as the
// launcher does before a game starts. Throws std::runtime_error when it never is.
void hand_over_account(Launcher_session& session);

// Takes --helper, --count and the time-out option. Exit status: 0 when no answer was lost and
// the helper ended with status 0, 1 otherwise, 2 when the session could not be set up.
int run_latency_bench(int argc, char** argv, const Latency_bench& bench);

}  // namespace launcher_sim
