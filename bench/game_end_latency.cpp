// game_end_latency: plays matches against the helper it starts and times each game end, from
// "sys_game_end" written on the launcher pipe to "open_lumora_link" read from it.

#include <random>
#include <thread>

#include "latency_bench.h"

namespace {

using namespace launcher_sim;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A game lasts a random part of a few frames, so that its end falls anywhere in the helper's
// 50 ms frame, as a real one does.
Latency_results play_matches(Launcher_session& session, const Latency_bench_options& options) {
    hand_over_account(session);
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> game_length_ms(20, 120);
    Latency_results results;
    for (int i = 0; i < options.count; ++i) {
        const std::string pid = std::to_string(4000 + i);
        if (!session.send_command("sys_game_begin",
                                  R"({"data":{"game_start_result":0,"process_id":)" + pid + "}}")) {
            results.lost += options.count - i;
            break;
        }
        std::this_thread::sleep_for(milliseconds(game_length_ms(random)));
        const auto sent = Clock::now();
        if (!session.send_command("sys_game_end", R"({"data":{"process_id":)" + pid + "}}")) {
            results.lost += options.count - i;
            break;
        }
        if (session.wait_for("open_lumora_link", milliseconds(options.answer_timeout_ms)))
            results.add(Clock::now() - sent);
        else
            ++results.lost;
    }
    return results;
}

}  // namespace

int main(int argc, char** argv) {
    return run_latency_bench(
        argc, argv,
        {.name = "game_end_latency",
         .description = "Measures the time from a game end to the helper's score-detail link.",
         .default_count = 200,
         .count_help = "matches to play",
         .timeout_flag = "--link-timeout",
         .timeout_help = "ms after which a link counts as lost",
         .labels = {.sent = "matches",
                    .answered = "links",
                    .latency = "game end to link",
                    .unit = "match"},
         .measure = play_matches});
}
