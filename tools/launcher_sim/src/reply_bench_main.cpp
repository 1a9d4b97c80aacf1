// launcher_reply_bench: sends need_reply frames one after another to the helper it starts
// and reports how long each reply took and how much CPU time the helper spent on them.

#include <cstdint>
#include <optional>

#include "latency_bench.h"

namespace {

using namespace launcher_sim;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Sends one heartbeat at a time and waits for its reply before the next, so latencies never
// overlap. Message ids count from 1 rather than coming from next_msg_id, and await_reply matches
// the reply on that id. If a send fails, this request and all remaining ones count as lost: with a
// count of 1000 and a failure at i=10, 990 are added. The CPU time is read before and after the
// whole loop.
Latency_results send_heartbeats(Launcher_session& session, const Latency_bench_options& options) {
    Latency_results results;
    const auto cpu_before = session.helper().cpu_time();
    for (int i = 0; i < options.count; ++i) {
        Frame frame;
        frame.cmd = "sys_heartbeat_cmd";
        frame.need_reply = 1;
        frame.msg_id = static_cast<std::uint32_t>(i + 1);
        // The timestamp is taken before send, so each latency includes encoding and writing the
        // frame.
        const auto sent = Clock::now();
        if (!session.send(frame)) {
            results.lost += options.count - i;
            break;
        }
        if (const auto replied =
                await_reply(session, frame.msg_id, milliseconds(options.answer_timeout_ms)))
            results.add(*replied - sent);
        else
            ++results.lost;
    }
    results.helper_cpu = session.helper().cpu_time() - cpu_before;
    return results;
}

}  // namespace

int main(int argc, char** argv) {
    return run_latency_bench(
        argc, argv,
        {.name = "launcher_reply_bench",
         .description = "Measures the helper's reply latency on the launcher pipe.",
         .default_count = 1000,
         .count_help = "need_reply frames to send",
         .timeout_flag = "--reply-timeout",
         .timeout_help = "ms after which a reply counts as lost",
         .labels = {.sent = "frames sent",
                    .answered = "replies",
                    .latency = "reply latency",
                    .unit = "frame"},
         .measure = send_heartbeats});
}
