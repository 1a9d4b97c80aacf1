#include "qos/qos_http_handler.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "http_endpoint.h"
#include "qos/qos_failed_handler.h"

namespace omra_zast::adapt_for_imports::qos {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

Qos_record record_of(std::int32_t qos_id, std::int32_t stamp) {
    Qos_record record;
    record.QosID = qos_id;
    record.IntNum = 6;
    record.IntList[2] = stamp;
    record.IntList[4] = 1;
    record.StrNum = 4;
    set_record_string(record, 2, "user");
    return record;
}

std::string url_of(std::uint16_t port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/";
}

// A port on loopback where nothing listens.
std::uint16_t closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

class QosHttpHandler : public testing::Test {
protected:
    telemetry_sim::Report_log log_;
    telemetry_sim::Http_endpoint endpoint_{{}, log_};
    Qos_Failed_Handler failed_;
};

TEST_F(QosHttpHandler, WithoutAnyReportStopsAtOnce) {
    Qos_http_handler handler(failed_);
    const auto start = Clock::now();
    EXPECT_TRUE(handler.WaitForStop(1000));
    EXPECT_LT(Clock::now() - start, 1s);
}

TEST_F(QosHttpHandler, DeliversTheFormAndStopsAnIdleWorkerAfterAPass) {
    Qos_http_handler handler(failed_);
    ASSERT_TRUE(handler.SetServerDomain("unused", url_of(endpoint_.port())));
    ASSERT_TRUE(handler.report(record_of(7050, 1), true, false));
    ASSERT_TRUE(log_.wait_for(1, 10s));
    const auto report = log_.reports().at(0);
    EXPECT_EQ(report.qos_id, 7050);
    EXPECT_EQ(report.kind(), 1);
    EXPECT_EQ(report.strs.at(2), "user");

    std::this_thread::sleep_for(300ms);  // let the worker go idle
    const auto start = Clock::now();
    EXPECT_TRUE(handler.WaitForStop(1000));
    EXPECT_LT(Clock::now() - start, 1500ms);
    EXPECT_TRUE(failed_.entries().empty());
}

TEST_F(QosHttpHandler, RefusesEmptyHosts) {
    Qos_http_handler handler(failed_);
    EXPECT_FALSE(handler.SetServerDomain("", "x"));
    EXPECT_FALSE(handler.SetServerDomain("x", ""));
}

TEST_F(QosHttpHandler, UnansweredTransferIsAbandonedAfterTwoSecondsOfBusyPasses) {
    endpoint_.set_mode(telemetry_sim::Http_mode::silent);
    Qos_http_handler handler(failed_);
    ASSERT_TRUE(handler.SetServerDomain("unused", url_of(endpoint_.port())));
    handler.report(record_of(7050, 1), true, false);
    ASSERT_TRUE(log_.wait_for(1, 10s));
    for (int stamp = 2; stamp <= 40; ++stamp) {
        handler.report(record_of(7051, stamp), true, false);
    }
    const auto start = Clock::now();
    EXPECT_FALSE(handler.WaitForStop(1000));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 1900ms);
    EXPECT_LT(took, 5s);
    // The delivered but unanswered reports are not kept: they may have been recorded.
    const Json::Value entries = failed_.entries();
    EXPECT_FALSE(entries.isMember("tcp_10"));
    EXPECT_TRUE(entries.isMember("tcp_400"));
    EXPECT_EQ(entries.size() + log_.reports().size(), 40u);
}

TEST_F(QosHttpHandler, ReportThatNeverLeftGoesToTheFailedListOnce) {
    Qos_http_handler handler(failed_);
    ASSERT_TRUE(handler.SetServerDomain("unused", url_of(closed_port())));
    handler.report(record_of(7050, 7), true, false);
    const auto deadline = Clock::now() + 10s;
    while (failed_.entries().empty() && Clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(handler.WaitForStop(1000));
    EXPECT_EQ(failed_.entries().getMemberNames(), std::vector<std::string>{"tcp_70"});
}

std::atomic<int> add_attempts{0};

CURLMcode refuse_transfer(CURLM*, CURL*) {
    ++add_attempts;
    return CURLM_OUT_OF_MEMORY;
}

TEST_F(QosHttpHandler, TransfersThatCannotStartAreRetriedOnceThenListedOnceEach) {
    add_attempts = 0;
    Qos_http_handler handler(failed_, &refuse_transfer);
    ASSERT_TRUE(handler.SetServerDomain("unused", url_of(endpoint_.port())));
    handler.report(record_of(7050, 1), true, false);
    handler.report(record_of(7050, 2), true, false);
    const auto deadline = Clock::now() + 10s;
    while (failed_.entries().size() < 2 && Clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(handler.WaitForStop(1000));
    EXPECT_EQ(add_attempts, 4);
    EXPECT_EQ(failed_.entries().getMemberNames(), (std::vector<std::string>{"tcp_10", "tcp_20"}));
    EXPECT_TRUE(log_.reports().empty());
}

}  // namespace
}  // namespace omra_zast::adapt_for_imports::qos
