#pragma once

// What the latency benchmarks gather and print: the time each answered request took, the
// requests that got no answer in time, and the helper's CPU time where it was measured.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace launcher_sim {

struct Latency_results {
    std::vector<double> latencies_ms;
    int lost = 0;
    std::optional<std::chrono::microseconds> helper_cpu;

    void add(std::chrono::steady_clock::duration latency);
};

// The words a report uses, e.g. "frames sent", "replies", "reply latency" and "frame".
struct Latency_labels {
    std::string sent;      // the requests
    std::string answered;  // their answers
    std::string latency;   // the time from one to the other
    std::string unit;      // one request, for the CPU time spent on each
};

// The value at `fraction` (0 to 1) of the ascending, non-empty `sorted`, at the nearest rank.
double percentile(const std::vector<double>& sorted, double fraction);

// Prints the counts, the latency's median, p99 and maximum, and the helper's CPU time in all
// and per request (of the `requested`), on standard output.
void print_latency_report(const Latency_labels& labels, int requested, Latency_results results);

}  // namespace launcher_sim
