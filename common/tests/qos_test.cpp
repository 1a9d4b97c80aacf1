#include "qos/qos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "http_endpoint.h"
#include "qos/qos_failed_handler.h"
#include "qos/qos_failed_store.h"
#include "qos/qos_record_text.h"
#include "tasks/async_task_mgr.h"
#include "udp_daemon.h"

namespace omra_zast::adapt_for_imports::qos {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The reporter against the telemetry simulator's HTTP endpoint and UDP daemon on loopback.
// A host name (not dotted) makes the UDP handles skip discovery.
class QosReporter : public testing::Test {
protected:
    QosReporter() {
        fs::remove_all(state_dir_);
        qos_.set_qos_id(17813);
        qos_.set_version(1, 0, 0, 7);
        qos_.set_machine_id("M1");
        qos_.set_run_id("RUN");
        qos_.set_user_id("u42");
    }
    ~QosReporter() override { fs::remove_all(state_dir_); }

    Qos_endpoints endpoints() {
        ++endpoint_reads_;
        if (!reachable_) {
            return {};
        }
        const std::string daemon_host = discovery_ ? "127.0.0.1" : "localhost";
        return {"http://127.0.0.1:" + std::to_string(endpoint_.port()) + "/",
                {daemon_host, daemon_.port()},
                {daemon_host, daemon_.port()}};
    }

    // The daemon is asked for its daemon list and never answers, so opening the UDP handles
    // takes the whole discovery (seconds); `stored` reports of each channel wait in the store.
    void open_slowly_with_stored_reports(std::int32_t stored) {
        discovery_ = true;
        daemon_.set_mode(telemetry_sim::Udp_daemon::Mode::silent);
        for (std::int32_t stamp = 1; stamp <= stored; ++stamp) {
            Qos_record record;
            record.QosID = 7051;
            record.IntNum = 6;
            record.IntList[2] = stamp;
            record.IntList[4] = 5;
            record.StrNum = 4;
            failed_.add(record, true, true);
            failed_.add(record, true, false);
        }
    }

    // The daemon answers from now on and the opening ends, so that nothing the reporter started
    // outlives the test.
    void let_the_handles_open() {
        daemon_.set_mode(telemetry_sim::Udp_daemon::Mode::answer);
        qos_.WaitForStop(10'000);
    }

    std::size_t stored_files(const std::string& prefix) const {
        std::size_t count = 0;
        for (const auto& item : fs::directory_iterator(state_dir_)) {
            count += item.path().filename().string().starts_with(prefix) ? 1 : 0;
        }
        return count;
    }

    std::atomic<bool> reachable_{true};
    std::atomic<bool> discovery_{false};
    std::atomic<int> endpoint_reads_{0};
    telemetry_sim::Report_log log_;
    telemetry_sim::Http_endpoint endpoint_{{}, log_};
    telemetry_sim::Udp_daemon daemon_{{}};
    fs::path state_dir_ =
        fs::temp_directory_path() / ("qos_reporter_" + std::to_string(::getpid()));
    Qos_failed_store store_{state_dir_};
    Qos_Failed_Handler failed_{&store_};
    common::Async_task_mgr tasks_;
    Qos qos_{{&tasks_, &failed_, &store_, [this] { return endpoints(); }, "/nonexistent"}};
};

std::uint64_t report_stamp(const telemetry_sim::Decoded_report& report) {
    return static_cast<std::uint32_t>(report.ints.at(2)) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(report.ints.at(3))) << 32;
}

TEST_F(QosReporter, MainThreadReportsLeaveFromTheReportThreadInOrder) {
    qos_.report(Qos_report(7050, 1));
    const int report_thread = qos_.report_thread();
    EXPECT_NE(report_thread, 0);
    Qos_report game_start(7050, 3);
    game_start.ints = {1};
    qos_.report(game_start);
    EXPECT_EQ(qos_.report_thread(), report_thread);

    ASSERT_TRUE(log_.wait_for(2, 10s));
    // Transfers run side by side, so they may arrive in either order; the clock stamp tells
    // the order in which the report thread filled them.
    auto reports = log_.reports();
    std::ranges::sort(reports, {}, &report_stamp);
    EXPECT_EQ(reports[0].kind(), 1);
    EXPECT_EQ(reports[1].kind(), 3);
    EXPECT_EQ(reports[1].ints, (std::vector<std::int32_t>{65536, 7, reports[1].ints[2],
                                                          reports[1].ints[3], 3, -1, 1}));
    EXPECT_EQ(reports[1].strs, (std::vector<std::string>{"M1#0#0#0.0.0.0#0###0",
                                                         "RUN##0##0#0#false", "u42", "1.0.0.7"}));
    EXPECT_TRUE(qos_.WaitForStop(1000));
}

TEST_F(QosReporter, OtherThreadsSendAtOnceOverUdp) {
    std::thread([&] {
        Qos_report crash(7050, 2);
        crash.channel = qos_channel_udp;
        qos_.report(crash);
    }).join();
    EXPECT_EQ(qos_.report_thread(), 0);
    ASSERT_TRUE(daemon_.wait_for_reports(1, 10s));
    const auto reports = daemon_.reports();
    const auto& entry = reports.at(0).body.QosList[0];
    EXPECT_EQ(entry.QosID, 7050);
    EXPECT_EQ(entry.AppendDesc.Comm.IntList[4], 2);
    EXPECT_EQ(reports.at(0).body.Flag, 1);
    EXPECT_TRUE(failed_.entries().empty()) << "kept until its datagram left, then forgotten";
}

TEST_F(QosReporter, UnreachableHostsListTheReportAndTheNextReportTriesAgain) {
    reachable_ = false;
    std::thread([&] {
        qos_.report(Qos_report(7050, 1));
        qos_.report(Qos_report(7051, 8));
    }).join();
    EXPECT_EQ(endpoint_reads_, 2);
    EXPECT_EQ(failed_.entries().size(), 2u);
    EXPECT_TRUE(log_.reports().empty());
}

TEST_F(QosReporter, StoredReportsAreResentOnceThroughTheirChannel) {
    reachable_ = false;
    std::thread([&] {
        qos_.report(Qos_report(7050, 1));
        Qos_report crash(7050, 2);
        crash.channel = qos_channel_udp;
        qos_.report(crash);
    }).join();
    ASSERT_EQ(failed_.entries().size(), 2u);

    reachable_ = true;
    qos_.resend_persisted();
    ASSERT_TRUE(log_.wait_for(1, 10s));
    ASSERT_TRUE(daemon_.wait_for_reports(1, 10s));
    EXPECT_TRUE(qos_.WaitForStop(1000));
    EXPECT_EQ(log_.reports().at(0).kind(), 1);
    EXPECT_TRUE(log_.reports().at(0).strs.at(0).starts_with("M1#0#0#0.0.0.0#0###0#"));

    qos_.resend_persisted();
    qos_.report(Qos_report(7051, 5));
    ASSERT_TRUE(log_.wait_for(2, 10s));
    EXPECT_TRUE(qos_.WaitForStop(1000));
    EXPECT_EQ(log_.reports().size(), 2u);
    EXPECT_EQ(log_.reports().at(1).kind(), 5);
    EXPECT_EQ(daemon_.reports().size(), 1u);
}

bool has_report(const telemetry_sim::Report_log& log, std::int32_t qos_id, std::int32_t kind) {
    const auto reports = log.reports();
    return std::ranges::any_of(reports, [&](const telemetry_sim::Decoded_report& report) {
        return report.qos_id == qos_id && report.kind() == kind;
    });
}

// The start report leaves while the resend still waits for the UDP handles; the stored HTTP
// reports leave with it, the stored UDP ones stay stored until their datagram can leave.
TEST_F(QosReporter, NewReportsDoNotWaitForTheResend) {
    open_slowly_with_stored_reports(8);
    qos_.resend_persisted();
    qos_.report(Qos_report(7050, 1));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!has_report(log_, 7050, 1) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(has_report(log_, 7050, 1)) << "the start report waited for the resend";
    EXPECT_EQ(stored_files("udp_"), 8u) << "the discovery takes six seconds";
    ASSERT_TRUE(log_.wait_for(9, 5s));
    EXPECT_TRUE(qos_.WaitForStop(1000));
    EXPECT_EQ(stored_files("tcp_"), 0u);
    EXPECT_EQ(stored_files("udp_"), 8u);
    let_the_handles_open();
}

// A crash report made while another thread opens the UDP handles does not wait for them: it
// is stored at once, and the next start sends it.
TEST_F(QosReporter, AUdpReportWhileTheHandlesOpenIsStoredWithoutWaiting) {
    open_slowly_with_stored_reports(1);
    qos_.resend_persisted();
    std::this_thread::sleep_for(200ms);  // the resend is opening the handles
    const auto start = std::chrono::steady_clock::now();
    std::thread([&] {
        Qos_report crash(7050, 2);
        crash.channel = qos_channel_udp;
        qos_.report(crash);
    }).join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "waited for the handles";
    EXPECT_EQ(stored_files("udp_"), 2u);
    const Json::Value kept = failed_.entries();
    EXPECT_TRUE(std::ranges::any_of(kept.getMemberNames(), [&](const std::string& key) {
        const auto record = parse_qos_report_text(kept[key]["data_string"].asString());
        return key.starts_with("udp_") && record && record->IntList[4] == 2;
    }));
    let_the_handles_open();
}

// What the report thread has not sent when the process ends is stored: here the thread is
// held by a UDP report whose handles take the whole discovery to open.
TEST_F(QosReporter, ReportsTheReportThreadStillHoldsAtTheEndAreStored) {
    open_slowly_with_stored_reports(0);
    Qos_report held(7050, 2);
    held.channel = qos_channel_udp;
    qos_.report(held);
    qos_.report(Qos_report(7051, 5));
    qos_.report(Qos_report(7051, 6));
    const auto start = std::chrono::steady_clock::now();
    qos_.WaitForStop(1000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    EXPECT_EQ(stored_files("udp_"), 1u);
    EXPECT_EQ(stored_files("tcp_"), 2u);
    EXPECT_TRUE(log_.reports().empty());
    let_the_handles_open();
    EXPECT_TRUE(log_.reports().empty()) << "the stored reports are not sent as well";
}

}  // namespace
}  // namespace omra_zast::adapt_for_imports::qos
