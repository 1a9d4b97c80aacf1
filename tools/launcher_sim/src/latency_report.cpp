/*
 * Turns each latency into milliseconds as it is recorded. Once a run is over, sorts a copy of the
 * results and prints the counts, the median, p99 and maximum, and the helper's CPU time per
 * request when it was measured.
 */
#include "latency_report.h"

#include <algorithm>
#include <cstdio>

namespace launcher_sim {

void Latency_results::add(std::chrono::steady_clock::duration latency) {
    latencies_ms.push_back(std::chrono::duration<double, std::milli>(latency).count());
}

// Rounds to the nearest rank: with 5 values and 0.99 the index is 0.99*4+0.5 = 4.46, which
// truncates to 4, the last value. The min keeps a fraction above 1 inside the vector.
double percentile(const std::vector<double>& sorted, double fraction) {
    const auto index =
        static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

void print_latency_report(const Latency_labels& labels, int requested, Latency_results results) {
    // Sorting puts the maximum at back(), which is printed below, and gives percentile the
    // ascending order it needs; `results` is a by-value parameter, so the caller's vector stays in
    // its original order.
    std::sort(results.latencies_ms.begin(), results.latencies_ms.end());
    std::printf("%s: %d, %s: %zu, lost: %d\n", labels.sent.c_str(), requested,
                labels.answered.c_str(), results.latencies_ms.size(), results.lost);
    if (!results.latencies_ms.empty())
        std::printf("%s: median %.2f ms, p99 %.2f ms, max %.2f ms\n", labels.latency.c_str(),
                    percentile(results.latencies_ms, 0.5), percentile(results.latencies_ms, 0.99),
                    results.latencies_ms.back());
    if (results.helper_cpu) {
        // helper_cpu is in microseconds, so dividing by 1000 gives ms: 250000 µs over 1000
        // requests prints 250 ms in all and 0.250 ms per request.
        const double cpu_ms = static_cast<double>(results.helper_cpu->count()) / 1000.0;
        std::printf("helper CPU time: %.0f ms in all, %.3f ms per %s\n", cpu_ms, cpu_ms / requested,
                    labels.unit.c_str());
    }
}

}  // namespace launcher_sim
