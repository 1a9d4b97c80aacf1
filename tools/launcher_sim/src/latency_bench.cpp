/*
 * Drives a latency benchmark from start to end. run_latency_bench parses the shared options,
 * starts a Launcher_session and waits for sys_standby. It then lets the bench's measure function
 * do the timing, sends sys_zast_exits, waits for the helper to finish and prints the report.
 * await_reply and hand_over_account each wrap a single exchange with the helper.
 */
#include "latency_bench.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <stdexcept>

namespace launcher_sim {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::optional<Clock::time_point> await_reply(Launcher_session& session,
                                             std::uint32_t msg_id,
                                             milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Stops early if the helper disconnects; the result is the arrival time as a time point, not a
    // duration.
    while (Clock::now() < deadline && session.connected()) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        const auto frame = session.wait_for("sys_pa_reply_from", left);
        // Replies carrying other msg_ids are dropped, and the wait goes on with the time left.
        if (frame && frame->msg_id == msg_id)
            return Clock::now();
    }
    return std::nullopt;
}

void hand_over_account(Launcher_session& session) {
    session.send_command(
        "sys_key_info_set",
        R"({"data":{"lumora_id":"123456789","login_type":1,"account_id":"bench_player",)"
        R"("zone_id":7,"game_path":"D:\\Games\\Velk\\","game_id":1}})");
    // The helper must answer the account with sys_plugin_ready within 5 seconds.
    if (!session.wait_for("sys_plugin_ready", milliseconds(5000)))
        throw std::runtime_error("no sys_plugin_ready from the helper");
}

int run_latency_bench(int argc, char** argv, const Latency_bench& bench) {
    CLI::App app{bench.description};
    Latency_bench_options options;
    options.count = bench.default_count;
    app.add_option("--helper", options.session.helper, "the helper's executable")->required();
    // Only positive counts are accepted.
    app.add_option("--count", options.count, bench.count_help)->check(CLI::PositiveNumber);
    app.add_option(bench.timeout_flag, options.answer_timeout_ms, bench.timeout_help);
    CLI11_PARSE(app, argc, argv);
    try {
        Launcher_session session(options.session);
        if (!session.wait_for("sys_standby", milliseconds(5000)))
            throw std::runtime_error("no sys_standby from the helper");
        const Latency_results results = bench.measure(session, options);
        session.send_command("sys_zast_exits");
        // Waits up to 10 seconds for the helper to end after it has been told to exit.
        const auto status = session.finish(milliseconds(10000));
        print_latency_report(bench.labels, options.count, results);
        // The result is 0 only when no reply was lost and the helper ended with status 0;
        // exceptions give 2.
        return results.lost == 0 && status == 0 ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << bench.name << ": " << error.what() << std::endl;
        return 2;
    }
}

}  // namespace launcher_sim
