// game_burst: a game floods the helper with login-ticket requests, as fast as its socket takes
// them, while the launcher sends a heartbeat every 100 ms. Reports the heartbeats' reply
// latency while the burst is served, the tickets answered, and the helper's CPU time and peak
// memory.

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "game_codec.h"
#include "game_link.h"
#include "latency_bench.h"

namespace {

using namespace launcher_sim;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Burst_options {
    Session_options session;
    // Only tickets, the heartbeat interval and the reply timeout can be set from the command line;
    // the burst timeout always keeps its default here.
    int tickets = 20000;
    long heartbeat_interval_ms = 100;
    long reply_timeout_ms = 1000;   // after which a heartbeat's reply counts as lost
    long burst_timeout_ms = 60000;  // after which the tickets still unanswered count as lost
};

struct Burst_outcome {
    int asked = 0;
    int answered = 0;
    Clock::duration served_in{};
};

// The game's side: one thread writes every request, the caller reads the answers until all
// have come, the helper has closed the pipe or the time is up.
Burst_outcome ask_for_tickets(seqpacket::Connection& game, int tickets, milliseconds timeout) {
    const auto started = Clock::now();
    std::atomic<int> asked = 0;
    // The writer runs apart from the reader, so requests keep going out while answers are read,
    // and a full socket stalls only the writer.
    auto writing = std::async(std::launch::async, [&] {
        const std::string request = game_sim::encode_req_login_ticket();
        // Stops at the first refused send, so `asked` counts only the requests the connection
        // took.
        while (asked < tickets && game.send_message(request))
            ++asked;
    });
    Burst_outcome outcome;
    const auto deadline = started + timeout;
    // Ends once every ticket is answered or the burst timeout passes; with the 60000 ms default,
    // answers after a minute are not counted.
    while (outcome.answered < tickets && Clock::now() < deadline) {
        // The 100 ms wait bounds how long a quiet pipe can delay the deadline check.
        const auto received = game.receive_message(milliseconds(100));
        // Any other status that is not a message, such as the wait running out, just loops back to
        // check the count and the deadline again.
        if (received.status == seqpacket::Connection::Receive_status::closed)
            break;
        // Other commands the helper sends are read and dropped; only login-ticket replies count as
        // answers.
        if (received.status == seqpacket::Connection::Receive_status::message &&
            game_sim::decode(received.payload).command_id ==
                static_cast<std::int32_t>(game_sim::Command_id::rsp_login_ticket))
            ++outcome.answered;
    }
    // Taken before the shutdown and the writer's end, so their cost is not in the serving time.
    outcome.served_in = Clock::now() - started;
    // A writer still blocked on a helper that stopped reading ends with the connection.
    if (outcome.answered < tickets)
        game.shut_down();
    // Waiting here keeps the lambda's references to `asked` and `game` valid, and makes the count
    // read next final.
    writing.wait();
    outcome.asked = asked;
    return outcome;
}

// A heartbeat every interval, each once the previous one's reply is back, until `done`.
Latency_results send_heartbeats(Launcher_session& session,
                                const Burst_options& options,
                                const std::atomic<bool>& done) {
    Latency_results results;
    // Each send is planned from a fixed start, not from the previous reply.
    auto next = Clock::now();
    // `done` is checked once per round, so the loop can last up to one reply timeout and one
    // interval past the burst's end.
    for (std::uint32_t msg_id = 1; !done; ++msg_id) {
        Frame frame;
        frame.cmd = "sys_heartbeat_cmd";
        frame.need_reply = 1;
        frame.msg_id = msg_id;
        const auto sent = Clock::now();
        // A failed send is counted as lost and ends the heartbeats at once.
        if (!session.send(frame)) {
            ++results.lost;
            break;
        }
        if (const auto replied =
                await_reply(session, msg_id, milliseconds(options.reply_timeout_ms)))
            results.add(*replied - sent);
        else
            ++results.lost;
        // If a reply took longer than the interval, the planned time has passed and the next
        // heartbeat goes out at once. For example, with 100 ms and a 250 ms reply, the next two
        // are sent back to back.
        next += milliseconds(options.heartbeat_interval_ms);
        std::this_thread::sleep_until(next);
    }
    return results;
}

void print_report(const Burst_options& options,
                  const Burst_outcome& burst,
                  const Latency_results& heartbeats,
                  std::chrono::microseconds helper_cpu,
                  std::optional<long> peak_kib) {
    std::printf("ticket requests: %d, sent: %d, answers: %d, served in %.0f ms\n", options.tickets,
                burst.asked, burst.answered,
                std::chrono::duration<double, std::milli>(burst.served_in).count());
    // Every attempt either has a latency or was counted lost, so the two together give the
    // heartbeats sent.
    const int heartbeats_sent = static_cast<int>(heartbeats.latencies_ms.size()) + heartbeats.lost;
    print_latency_report({.sent = "heartbeats",
                          .answered = "replies",
                          .latency = "heartbeat reply latency",
                          .unit = "heartbeat"},
                         heartbeats_sent, heartbeats);
    const double cpu_ms = static_cast<double>(helper_cpu.count()) / 1000.0;
    // Per-request cost in microseconds: 2000 ms of CPU over 20000 tickets gives 100 us.
    // `--tickets` is checked to be positive, so the division has a nonzero divisor.
    std::printf("helper CPU time over the burst: %.0f ms, %.1f us per ticket request\n", cpu_ms,
                1000.0 * cpu_ms / options.tickets);
    // Printed only when the helper reports a peak.
    if (peak_kib)
        std::printf("helper peak memory (VmHWM): %.1f MB\n", static_cast<double>(*peak_kib) / 1024);
}

int run(const Burst_options& options) {
    Launcher_session session(options.session);
    if (!session.wait_for("sys_standby", milliseconds(5000)))
        throw std::runtime_error("no sys_standby from the helper");
    // The account is handed over before the game connects.
    hand_over_account(session);
    auto game = game_sim::connect_to_helper(milliseconds(10000));
    if (!game)
        throw std::runtime_error("the helper does not listen on the game pipe");

    // Sampled after setup, so the startup cost is not in the CPU figure.
    const auto cpu_before = session.helper().cpu_time();
    std::atomic<bool> done = false;
    auto burst = std::async(std::launch::async, [&] {
        const Burst_outcome outcome =
            ask_for_tickets(*game, options.tickets, milliseconds(options.burst_timeout_ms));
        // Set only after the burst is over; this flag is what stops the heartbeat loop.
        done = true;
        return outcome;
    });
    // Runs on this thread while the burst runs on its own.
    const Latency_results heartbeats = send_heartbeats(session, options, done);
    // Also rethrows anything the burst thread threw.
    const Burst_outcome outcome = burst.get();
    const auto helper_cpu = session.helper().cpu_time() - cpu_before;
    const auto peak_kib = session.helper().peak_memory_kib();

    session.send_command("sys_zast_exits");
    const auto status = session.finish(milliseconds(10000));
    print_report(options, outcome, heartbeats, helper_cpu, peak_kib);
    const bool all_answered = outcome.answered == options.tickets && heartbeats.lost == 0;
    // Returns 0 only when all tickets and heartbeats were answered and the helper exited with
    // status 0. Otherwise it returns 1, while `main` returns 2 for an error thrown during the run.
    return all_answered && status == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Floods the helper with the game's ticket requests while the launcher sends "
        "heartbeats, and reports the heartbeats' reply latency and the helper's memory."};
    Burst_options options;
    // The helper's output, one line per game message, is discarded unless `--helper-output` names
    // a place.
    options.session.helper_output = "/dev/null";
    app.add_option("--helper", options.session.helper, "the helper's executable")->required();
    app.add_option("--tickets", options.tickets, "ticket requests the game sends")
        ->check(CLI::PositiveNumber);
    app.add_option("--heartbeat-interval", options.heartbeat_interval_ms,
                   "ms between two heartbeats");
    app.add_option("--reply-timeout", options.reply_timeout_ms,
                   "ms after which a heartbeat's reply counts as lost");
    app.add_option("--helper-output", options.session.helper_output,
                   "where the helper's standard output (a line per game message) goes");
    CLI11_PARSE(app, argc, argv);
    try {
        return run(options);
    } catch (const std::exception& error) {
        std::cerr << "game_burst: " << error.what() << std::endl;
        return 2;
    }
}
