// The helper's telemetry when the service misbehaves, from the outside: the telemetry
// simulator runs as a process that refuses reports, answers slowly with a large body or has a
// UDP daemon that never answers (so that opening the helper's UDP handles takes seconds), and
// the reports the helper could not deliver are read from its store. Whatever happens, a report
// is delivered or stored, never lost.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qos/qos_failed_handler.h"
#include "qos/qos_failed_store.h"
#include "support/helper_sandbox.h"
#include "support/telemetry_sim_process.h"

namespace {

namespace fs = std::filesystem;
namespace qos = omra_zast::adapt_for_imports::qos;
using namespace std::chrono_literals;
using velk_test::Child_process;
using velk_test::Telemetry_report;
using velk_test::Telemetry_sim_process;
using Daemon_address = Telemetry_sim_process::Daemon_address;

constexpr std::int32_t match_qos_id = 7050;
constexpr std::int32_t start_kind = 1;
constexpr std::int32_t crash_kind = 2;
constexpr std::int32_t stored_qos_id = 7051;
constexpr int stored_count = 64;  // as many as the store keeps

// A report as the helper's store holds it.
struct Stored {
    std::string key;
    qos::Qos_record record;
    std::int32_t kind() const { return record.IntList[4]; }
};

class Telemetry_store : public testing::Test {
protected:
    std::unique_ptr<Telemetry_sim_process> start_telemetry(
        const std::string& name,
        const std::vector<std::string>& options,
        Daemon_address address = Daemon_address::name) {
        auto sim = std::make_unique<Telemetry_sim_process>(sim_folder_.path(), name, options);
        std::ofstream(sandbox_.helper_dir() / "velk_helper.ini") << sim->qos_section(address);
        return sim;
    }

    // Half of them were meant for HTTP, half for UDP; stamps 1 to `count`.
    void store_earlier_reports(int count) {
        qos::Qos_failed_store store(sandbox_.qos_state_dir());
        qos::Qos_Failed_Handler list(&store);
        for (int stamp = 1; stamp <= count; ++stamp) {
            qos::Qos_record record;
            record.QosID = stored_qos_id;
            record.IntNum = 6;
            record.IntList[2] = stamp;
            record.IntList[4] = 5;
            record.StrNum = 4;
            list.add(record, true, stamp % 2 == 0);
        }
    }

    std::vector<Stored> stored() const {
        std::vector<Stored> reports;
        qos::Qos_failed_store store(sandbox_.qos_state_dir());
        for (const auto& entry : store.stored_reports()) {
            if (const auto record = qos::stored_record(entry))
                reports.push_back({entry.key, *record});
        }
        return reports;
    }

    bool has_stored(std::int32_t qos_id, std::int32_t kind, const std::string& prefix) const {
        const auto reports = stored();
        return std::ranges::any_of(reports, [&](const Stored& report) {
            return report.record.QosID == qos_id && report.kind() == kind &&
                   report.key.starts_with(prefix);
        });
    }

    // The helper on its own; it is up once its start report reached the simulator (or after
    // a few seconds: a helper whose start report waits must still be tested).
    std::unique_ptr<Child_process> start_helper(const Telemetry_sim_process& telemetry,
                                                const std::string& name) {
        auto helper = std::make_unique<Child_process>(sandbox_.helper_options(name));
        telemetry.await_reports(match_qos_id, start_kind, 1, 5s);
        return helper;
    }

    static void end_helper(Child_process& helper) {
        helper.send_signal(SIGTERM);
        EXPECT_EQ(helper.wait_for_exit(20s), 0);
    }

    velk_test::Temp_dir sim_folder_;
    velk_test::Helper_sandbox sandbox_;
};

// Peak resident memory of a running process, in KiB.
long peak_memory_kib(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:"))
            return std::stol(line.substr(6));
    }
    return -1;
}

TEST_F(Telemetry_store, ATerminationDuringTheResendLosesNothing) {
    store_earlier_reports(stored_count);
    // Answers come late, so transfers are still in flight at the end; the daemon never
    // answers, so the UDP handles are still opening.
    const auto telemetry = start_telemetry("slow", {"--delay-ms", "4000", "--udp-mode", "silent"},
                                           Daemon_address::dotted);
    const auto helper = start_helper(*telemetry, "helper");
    end_helper(*helper);

    std::set<std::int32_t> arrived;
    for (const auto& report : telemetry->reports()) {
        if (report.qos_id == stored_qos_id)
            arrived.insert(report.ints.at(2));
    }
    std::set<std::int32_t> still_stored;
    for (const auto& report : stored()) {
        if (report.record.QosID == stored_qos_id)
            still_stored.insert(report.record.IntList[2]);
    }
    for (std::int32_t stamp = 1; stamp <= stored_count; ++stamp) {
        EXPECT_TRUE(arrived.contains(stamp) || still_stored.contains(stamp))
            << "stored report " << stamp << " was lost";
    }
    EXPECT_TRUE(!telemetry->await_reports(match_qos_id, start_kind, 1, 0s).empty() ||
                has_stored(match_qos_id, start_kind, "tcp_"))
        << "the start report was lost";
}

TEST_F(Telemetry_store, AReportTheServiceRefusesIsStoredAndSentByTheNextStart) {
    auto telemetry = start_telemetry("refusing", {"--mode", "fail"});
    const auto helper = start_helper(*telemetry, "helper");
    end_helper(*helper);
    ASSERT_TRUE(has_stored(match_qos_id, start_kind, "tcp_")) << "the refused report was lost";

    telemetry = start_telemetry("taking", {});
    const auto next = start_helper(*telemetry, "next");
    EXPECT_EQ(telemetry->await_reports(match_qos_id, start_kind, 2).size(), 2u)
        << "the stored start report and the new one";
    end_helper(*next);
    EXPECT_TRUE(stored().empty());
}

// Without a cap the helper kept the whole answer: its peak went beyond the answer's size, which
// is several times the helper's own (even under a sanitizer).
TEST_F(Telemetry_store, ALargeSlowAnswerLeavesTheHelpersMemoryAlone) {
    constexpr long answer_kib = 128 * 1024;
    const auto telemetry = start_telemetry(
        "verbose", {"--answer-bytes", std::to_string(answer_kib * 1024), "--drip-ms", "3000"});
    const auto helper = start_helper(*telemetry, "helper");
    std::this_thread::sleep_for(4s);  // the whole answer would have come by now
    const long peak = peak_memory_kib(helper->pid());
    end_helper(*helper);
    ASSERT_GT(peak, 0);
    EXPECT_LT(peak, answer_kib) << "peak resident memory in KiB";
    EXPECT_FALSE(has_stored(match_qos_id, start_kind, "tcp_")) << "its answer's status was 200";
}

TEST_F(Telemetry_store, ACrashWhileTheHandlesOpenIsStoredAndSentByTheNextStart) {
    auto telemetry = start_telemetry("silent", {"--udp-mode", "silent"}, Daemon_address::dotted);
    auto helper = start_helper(*telemetry, "crashing");
    helper->send_signal(SIGSEGV);
    EXPECT_EQ(helper->wait_for_exit(15s), 128 + SIGSEGV);
    ASSERT_TRUE(has_stored(match_qos_id, crash_kind, "udp_")) << "the crash report was lost";

    telemetry = start_telemetry("answering", {});
    const auto next = start_helper(*telemetry, "next");
    const auto crashes = telemetry->await_reports(match_qos_id, crash_kind);
    end_helper(*next);
    ASSERT_EQ(crashes.size(), 1u);
    EXPECT_EQ(crashes[0].channel, "udp");
    EXPECT_FALSE(has_stored(match_qos_id, crash_kind, "udp_"));
}

}  // namespace
