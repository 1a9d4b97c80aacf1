// launcher_reply_bench: sends need_reply frames one after another to the helper it starts
// and reports how long each reply took and how much CPU time the helper spent on them.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <vector>

#include "launcher_session.h"

namespace {

using namespace launcher_sim;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Bench_options {
    Session_options session;
    int count = 1000;
    long reply_timeout_ms = 1000;
};

struct Results {
    std::vector<double> latencies_ms;
    int lost = 0;
    std::chrono::microseconds helper_cpu{0};
};

// Waits for the reply that carries this msg_id; other frames are passed over.
std::optional<Clock::time_point> await_reply(Launcher_session& session,
                                             std::uint32_t msg_id,
                                             milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline && session.connected()) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        const auto frame = session.wait_for("sys_pa_reply_from", left);
        if (frame && frame->msg_id == msg_id)
            return Clock::now();
    }
    return std::nullopt;
}

Results measure(Launcher_session& session, const Bench_options& options) {
    Results results;
    const auto cpu_before = session.helper().cpu_time();
    for (int i = 0; i < options.count; ++i) {
        Frame frame;
        frame.cmd = "sys_heartbeat_cmd";
        frame.need_reply = 1;
        frame.msg_id = static_cast<std::uint32_t>(i + 1);
        const auto sent = Clock::now();
        if (!session.send(frame)) {
            results.lost += options.count - i;
            break;
        }
        if (const auto replied =
                await_reply(session, frame.msg_id, milliseconds(options.reply_timeout_ms)))
            results.latencies_ms.push_back(
                std::chrono::duration<double, std::milli>(*replied - sent).count());
        else
            ++results.lost;
    }
    results.helper_cpu = session.helper().cpu_time() - cpu_before;
    return results;
}

double percentile(const std::vector<double>& sorted, double fraction) {
    const auto index =
        static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

void report(const Bench_options& options, Results results) {
    std::sort(results.latencies_ms.begin(), results.latencies_ms.end());
    std::printf("frames sent: %d, replies: %zu, lost: %d\n", options.count,
                results.latencies_ms.size(), results.lost);
    if (!results.latencies_ms.empty())
        std::printf("reply latency: median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                    percentile(results.latencies_ms, 0.5), percentile(results.latencies_ms, 0.99),
                    results.latencies_ms.back());
    std::printf("helper CPU time: %.0f ms in all, %.3f ms per frame\n",
                static_cast<double>(results.helper_cpu.count()) / 1000.0,
                static_cast<double>(results.helper_cpu.count()) / 1000.0 / options.count);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Measures the helper's reply latency on the launcher pipe."};
    Bench_options options;
    app.add_option("--helper", options.session.helper, "the helper's executable")->required();
    app.add_option("--count", options.count, "need_reply frames to send")
        ->check(CLI::PositiveNumber);
    app.add_option("--reply-timeout", options.reply_timeout_ms,
                   "ms after which a reply counts as lost");
    CLI11_PARSE(app, argc, argv);
    try {
        Launcher_session session(options.session);
        if (!session.wait_for("sys_standby", milliseconds(5000)))
            throw std::runtime_error("no sys_standby from the helper");
        const Results results = measure(session, options);
        Frame exits;
        exits.cmd = "sys_zast_exits";
        exits.msg_id = session.next_msg_id();
        session.send(exits);
        const auto status = session.finish(milliseconds(10000));
        report(options, results);
        return results.lost == 0 && status == 0 ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "launcher_reply_bench: " << error.what() << std::endl;
        return 2;
    }
}
