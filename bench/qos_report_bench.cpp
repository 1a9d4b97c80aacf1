// The QoS reporter's cost on the calling (main) thread, where a report must only be posted,
// the rate of reports through the HTTP handler to the telemetry simulator on loopback, and how
// long the start report takes to reach the simulator while a full store of earlier reports is
// being resent to a service whose UDP daemon never answers.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "http_endpoint.h"
#include "qos/qos.h"
#include "qos/qos_failed_handler.h"
#include "qos/qos_failed_store.h"
#include "qos/qos_http_handler.h"
#include "tasks/async_task_mgr.h"
#include "udp_daemon.h"

namespace {

using namespace omra_zast::adapt_for_imports::qos;
using namespace std::chrono_literals;

// Hosts that never resolve keep the report thread's work short and off the network: the
// figure is the posting alone. Every report then joins the failed-report list, so the count
// is fixed to keep that list small. The task manager goes before the list, dropping what is
// still queued.
void BM_ReportOnCallingThread(benchmark::State& state) {
    Qos_Failed_Handler failed;
    omra_zast::common::Async_task_mgr tasks;
    Qos qos({&tasks, &failed, nullptr, [] { return Qos_endpoints{}; }, "/nonexistent"});
    Qos_report report(7050, 3);
    report.ints = {1};
    for (auto _ : state) {
        benchmark::DoNotOptimize(qos.report(report));
    }
}
BENCHMARK(BM_ReportOnCallingThread)->Iterations(20000)->Unit(benchmark::kMicrosecond);

// Each iteration queues a batch of records and waits until the simulator recorded them all.
void BM_HttpReportsPerSecond(benchmark::State& state) {
    telemetry_sim::Report_log log;
    telemetry_sim::Http_endpoint endpoint({}, log);
    Qos_Failed_Handler failed;
    Qos_http_handler handler(failed);
    handler.SetServerDomain("unused", "http://127.0.0.1:" + std::to_string(endpoint.port()) + "/");
    const auto batch = static_cast<std::size_t>(state.range(0));
    std::size_t sent = 0;
    Qos_record record;
    record.QosID = 7050;
    record.IntNum = 6;
    record.StrNum = 4;
    for (auto _ : state) {
        for (std::size_t i = 0; i < batch; ++i) {
            handler.report(record, true, false);
        }
        sent += batch;
        if (!log.wait_for(sent, 60s)) {
            state.SkipWithError("reports did not arrive");
            break;
        }
    }
    handler.WaitForStop(1000);
    state.SetItemsProcessed(static_cast<std::int64_t>(sent));
}
BENCHMARK(BM_HttpReportsPerSecond)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr std::int32_t start_qos_id = 7050;
constexpr std::int32_t start_kind = 1;
constexpr int stored_count = 64;
constexpr auto start_report_limit = 30s;  // far above the goal of one second

bool start_report_arrived(const telemetry_sim::Report_log& log) {
    const auto reports = log.reports();
    return std::ranges::any_of(reports, [](const telemetry_sim::Decoded_report& report) {
        return report.qos_id == start_qos_id && report.kind() == start_kind;
    });
}

// Half of the stored reports were meant for HTTP, half for UDP. The daemon is asked for its
// daemon list (a dotted-decimal host) and never answers, so every attempt to open the UDP
// handles takes the whole discovery. Each iteration times one start: the resend is posted,
// then the start report, and the clock stops when the simulator has the start report.
void BM_StartReportWhileResendingAFullStore(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("qos_resend_bench_" + std::to_string(::getpid()));
    telemetry_sim::Report_log log;
    telemetry_sim::Http_endpoint endpoint({}, log);
    telemetry_sim::Udp_daemon daemon({});
    daemon.set_mode(telemetry_sim::Udp_daemon::Mode::silent);
    const Qos_endpoints endpoints{"http://127.0.0.1:" + std::to_string(endpoint.port()) + "/",
                                  {"127.0.0.1", daemon.port()},
                                  {"127.0.0.1", daemon.port()}};
    for (auto _ : state) {
        fs::remove_all(folder);
        Qos_failed_store store(folder);
        Qos_Failed_Handler failed(&store);
        for (int stamp = 1; stamp <= stored_count; ++stamp) {
            Qos_record record;
            record.QosID = 7051;
            record.IntNum = 6;
            record.IntList[2] = stamp;
            record.IntList[4] = 5;
            record.StrNum = 4;
            failed.add(record, true, stamp % 2 == 0);
        }
        omra_zast::common::Async_task_mgr tasks;
        Qos qos({&tasks, &failed, &store, [&] { return endpoints; }, "/nonexistent"});
        const auto start = std::chrono::steady_clock::now();
        qos.resend_persisted();
        qos.report(Qos_report(start_qos_id, start_kind));
        while (!start_report_arrived(log) &&
               std::chrono::steady_clock::now() - start < start_report_limit) {
            std::this_thread::sleep_for(1ms);
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        if (!start_report_arrived(log)) {
            state.SkipWithError("the start report did not arrive within the limit");
            break;
        }
        // The daemon answers from now on, so that the opening ends before what it uses goes.
        daemon.set_mode(telemetry_sim::Udp_daemon::Mode::answer);
        qos.WaitForStop(10'000);
        daemon.set_mode(telemetry_sim::Udp_daemon::Mode::silent);
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_StartReportWhileResendingAFullStore)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
