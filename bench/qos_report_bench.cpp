// The QoS reporter's cost on the calling (main) thread, where a report must only be posted,
// and the rate of reports through the HTTP handler to the telemetry simulator on loopback.

#include <benchmark/benchmark.h>

#include <atomic>

#include "http_endpoint.h"
#include "qos/qos.h"
#include "qos/qos_failed_handler.h"
#include "qos/qos_http_handler.h"
#include "tasks/async_task_mgr.h"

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

}  // namespace

BENCHMARK_MAIN();
