// game_end_latency: plays matches against the helper it starts and times each game end, from
// "sys_game_end" written on the launcher pipe to "open_lumora_link" read from it.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <random>
#include <thread>
#include <vector>

#include "launcher_session.h"

namespace {

using namespace launcher_sim;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Bench_options {
    Session_options session;
    int count = 200;
    long link_timeout_ms = 1000;
};

struct Results {
    std::vector<double> latencies_ms;
    int lost = 0;
};

Frame launcher_frame(Launcher_session& session, std::string cmd, std::string body) {
    Frame frame;
    frame.cmd = std::move(cmd);
    frame.body = std::move(body);
    frame.msg_id = session.next_msg_id();
    return frame;
}

bool send(Launcher_session& session, const std::string& cmd, const std::string& body) {
    return session.send(launcher_frame(session, cmd, body));
}

// A game lasts a random part of a few frames, so that its end falls anywhere in the helper's
// 50 ms frame, as a real one does.
Results measure(Launcher_session& session, const Bench_options& options) {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> game_length_ms(20, 120);
    Results results;
    for (int i = 0; i < options.count; ++i) {
        const std::string pid = std::to_string(4000 + i);
        if (!send(session, "sys_game_begin",
                  R"({"data":{"game_start_result":0,"process_id":)" + pid + "}}")) {
            results.lost += options.count - i;
            break;
        }
        std::this_thread::sleep_for(milliseconds(game_length_ms(random)));
        const auto sent = Clock::now();
        if (!send(session, "sys_game_end", R"({"data":{"process_id":)" + pid + "}}")) {
            results.lost += options.count - i;
            break;
        }
        if (session.wait_for("open_lumora_link", milliseconds(options.link_timeout_ms)))
            results.latencies_ms.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        else
            ++results.lost;
    }
    return results;
}

double percentile(const std::vector<double>& sorted, double fraction) {
    const auto index =
        static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

void report(const Bench_options& options, Results results) {
    std::sort(results.latencies_ms.begin(), results.latencies_ms.end());
    std::printf("matches: %d, links: %zu, lost: %d\n", options.count, results.latencies_ms.size(),
                results.lost);
    if (!results.latencies_ms.empty())
        std::printf("game end to link: median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                    percentile(results.latencies_ms, 0.5), percentile(results.latencies_ms, 0.99),
                    results.latencies_ms.back());
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Measures the time from a game end to the helper's score-detail link."};
    Bench_options options;
    app.add_option("--helper", options.session.helper, "the helper's executable")->required();
    app.add_option("--count", options.count, "matches to play")->check(CLI::PositiveNumber);
    app.add_option("--link-timeout", options.link_timeout_ms,
                   "ms after which a link counts as lost");
    CLI11_PARSE(app, argc, argv);
    try {
        Launcher_session session(options.session);
        if (!session.wait_for("sys_standby", milliseconds(5000)))
            throw std::runtime_error("no sys_standby from the helper");
        send(session, "sys_key_info_set",
             R"({"data":{"lumora_id":"123456789","login_type":1,"account_id":"bench_player",)"
             R"("zone_id":7,"game_path":"D:\\Games\\Velk\\","game_id":1}})");
        if (!session.wait_for("sys_plugin_ready", milliseconds(5000)))
            throw std::runtime_error("no sys_plugin_ready from the helper");
        const Results results = measure(session, options);
        send(session, "sys_zast_exits", "");
        const auto status = session.finish(milliseconds(10000));
        report(options, results);
        return results.lost == 0 && status == 0 ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "game_end_latency: " << error.what() << std::endl;
        return 2;
    }
}
