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
        return {"http://127.0.0.1:" + std::to_string(endpoint_.port()) + "/",
                {"localhost", daemon_.port()},
                {"localhost", daemon_.port()}};
    }

    std::atomic<bool> reachable_{true};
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

}  // namespace
}  // namespace omra_zast::adapt_for_imports::qos
