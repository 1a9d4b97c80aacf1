/*
 * Tests of Qos_http_handler, which sends reported Qos_records over HTTP from a worker and hands
 * the ones it cannot deliver to a Qos_Failed_Handler. Each test points the handler at a local
 * simulated endpoint, whose Report_log records what arrived, or at a loopback port where nothing
 * listens. An optional hook used in place of curl_multi_add_handle slows transfers down or refuses
 * them, which keeps records queued while WaitForStop runs. The tests check delivery, how long
 * WaitForStop takes and what it returns, which records end up in the failed list, that an idle
 * worker does not wake, and which HTTP statuses keep a report for the next start.
 */
#include "qos/qos_http_handler.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "http_endpoint.h"
#include "qos/qos_failed_handler.h"
#include "qos/qos_failed_store.h"

namespace omra_zast::adapt_for_imports::qos {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The stamp in IntList[2] names the failed-list key (stamp 7 becomes tcp_70) and comes back in the
// endpoint's ints; string slot 2 is checked on arrival.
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
    // With the address zeroed, sin_port is 0, so bind takes a free port that getsockname reads
    // back. Closing the socket without listening leaves that port with nothing behind it, so
    // connections to it are refused.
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

// failed_ has no store here, so its entries live only in memory; endpoint_ starts in its default
// mode and answers.
class QosHttpHandler : public testing::Test {
protected:
    telemetry_sim::Report_log log_;
    telemetry_sim::Http_endpoint endpoint_{{}, log_};
    Qos_Failed_Handler failed_;
};

// With nothing reported, no transfer is pending, so the stop succeeds well under its 1000 ms.
TEST_F(QosHttpHandler, WithoutAnyReportStopsAtOnce) {
    Qos_http_handler handler(failed_);
    const auto start = Clock::now();
    EXPECT_TRUE(handler.WaitForStop(1000));
    EXPECT_LT(Clock::now() - start, 1s);
}

// Reports whose second argument is true go to the second host given to SetServerDomain, so the
// first host is never contacted here.
TEST_F(QosHttpHandler, DeliversTheFormAndStopsAnIdleWorkerAfterAPass) {
    Qos_http_handler handler(failed_);
    ASSERT_TRUE(handler.SetServerDomain("unused", url_of(endpoint_.port())));
    ASSERT_TRUE(handler.report(record_of(7050, 1), true, false));
    ASSERT_TRUE(log_.wait_for(1, 10s));
    const auto report = log_.reports().at(0);
    EXPECT_EQ(report.qos_id, 7050);
    EXPECT_EQ(report.kind(), 1);
    EXPECT_EQ(report.strs.at(2), "user");

    // The bound of 1500 ms checks that the idle worker leaves at the stop request and does not run
    // out the whole 1000 ms wait first.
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

// Starts a transfer only after a while, so that records are still queued when a stop ends.
CURLMcode add_transfer_slowly(CURLM* multi, CURL* easy) {
    std::this_thread::sleep_for(200ms);
    return curl_multi_add_handle(multi, easy);
}

// The endpoint never answers and each add sleeps 200 ms, so the 39 reports behind the first stay
// queued. The stop gives up (false) only after about two seconds.
TEST_F(QosHttpHandler, UnansweredTransferIsAbandonedAfterTwoSecondsOfBusyPasses) {
    endpoint_.set_mode(telemetry_sim::Http_mode::silent);
    Qos_http_handler handler(failed_, &add_transfer_slowly);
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
    // Whether an unanswered report was recorded is unknown, so it is kept with the queued ones.
    const Json::Value entries = failed_.entries();
    // The failed list holds the 40 records: the unanswered first one (tcp_10) plus stamps 2 to 40
    // (tcp_20 up to tcp_400).
    EXPECT_TRUE(entries.isMember("tcp_10"));
    EXPECT_TRUE(entries.isMember("tcp_400"));
    EXPECT_EQ(entries.size(), 40u);
}

TEST_F(QosHttpHandler, ReportThatNeverLeftGoesToTheFailedListOnce) {
    Qos_http_handler handler(failed_);
    ASSERT_TRUE(handler.SetServerDomain("unused", url_of(closed_port())));
    handler.report(record_of(7050, 7), true, false);
    const auto deadline = Clock::now() + 10s;
    // Poll for up to 10 s until the refused connection puts the record on the list; the stop must
    // then add nothing further.
    while (failed_.entries().empty() && Clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(handler.WaitForStop(1000));
    EXPECT_EQ(failed_.entries().getMemberNames(), std::vector<std::string>{"tcp_70"});
}

// The hook is a plain function pointer and cannot capture, so it counts in a global atomic that
// the test resets first.
std::atomic<int> add_attempts{0};

// Never calls curl_multi_add_handle, so no request ever leaves; every attempt fails.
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
    // Two records with one retry each: 2 × 2 = 4 attempts, and both records are listed once.
    EXPECT_EQ(add_attempts, 4);
    EXPECT_EQ(failed_.entries().getMemberNames(), (std::vector<std::string>{"tcp_10", "tcp_20"}));
    EXPECT_TRUE(log_.reports().empty());
}

// Starts a transfer only after a second, so that most records are still queued at a stop.
std::atomic<int> slow_adds{0};

CURLMcode add_transfer_after_a_second(CURLM* multi, CURL* easy) {
    ++slow_adds;
    std::this_thread::sleep_for(1s);
    return curl_multi_add_handle(multi, easy);
}

// A report handed over while WaitForStop runs starts a new worker once it returns; that worker
// must not find the records WaitForStop has just listed, which would then leave twice.
TEST_F(QosHttpHandler, RecordsListedAtTheStopAreNotStartedByTheNextWorker) {
    slow_adds = 0;
    Qos_http_handler handler(failed_, &add_transfer_after_a_second);
    ASSERT_TRUE(handler.SetServerDomain("unused", url_of(endpoint_.port())));
    for (int stamp = 1; stamp <= 5; ++stamp) {
        handler.report(record_of(7050, stamp), true, false);
    }
    std::thread stop([&] { handler.WaitForStop(1000); });
    std::this_thread::sleep_for(500ms);
    handler.report(record_of(7051, 9), true, false);  // returns once the stop is over
    stop.join();
    // Snapshot taken after the stop; any later add by a new worker would raise slow_adds during
    // the 1.5 s sleep below.
    const int started_before_the_end = slow_adds;
    EXPECT_TRUE(failed_.entries().isMember("tcp_90"));
    EXPECT_TRUE(failed_.entries().isMember("tcp_50"));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(slow_adds, started_before_the_end) << "the next worker started listed records";
    handler.WaitForStop(1000);
}

// Fifty reports in a row must all arrive within 10 s with none repeated and none listed as failed.
TEST_F(QosHttpHandler, DeliversABurstPromptlyEachReportOnce) {
    constexpr int count = 50;
    Qos_http_handler handler(failed_);
    ASSERT_TRUE(handler.SetServerDomain("unused", url_of(endpoint_.port())));
    for (int stamp = 1; stamp <= count; ++stamp) {
        ASSERT_TRUE(handler.report(record_of(7050, stamp), true, false));
    }
    ASSERT_TRUE(log_.wait_for(count, 10s));
    EXPECT_TRUE(handler.WaitForStop(1000));
    std::multiset<std::int32_t> stamps;
    for (const auto& report : log_.reports()) {
        stamps.insert(report.ints.at(2));
    }
    EXPECT_EQ(stamps.size(), static_cast<std::size_t>(count));
    // A set drops repeats, so equal sizes mean each of the 50 stamps arrived exactly once.
    EXPECT_EQ(std::set<std::int32_t>(stamps.begin(), stamps.end()).size(), stamps.size());
    EXPECT_TRUE(failed_.entries().empty());
}

// Each entry of /proc/self/task is named after a thread id of this process.
std::set<std::filesystem::path> thread_ids() {
    std::set<std::filesystem::path> ids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        ids.insert(task.path().filename());
    }
    return ids;
}

// Voluntary context switches of the threads started since `older` was taken, but the
// simulator's: each is one wake-up from a wait. Older threads (the test's, a sanitizer's) are
// left out.
long wake_ups_of_threads_since(const std::set<std::filesystem::path>& older) {
    long total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (older.contains(task.path().filename()) || name.starts_with("MHD")) {
            continue;
        }
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("voluntary_ctxt_switches:")) {
                total += std::stol(line.substr(line.find(':') + 1));
            }
        }
    }
    return total;
}

struct Quiet_case {
    const char* name;
    telemetry_sim::Http_mode mode;
};

// Lets gtest print the case's name in messages instead of its raw bytes.
void PrintTo(const Quiet_case& quiet, std::ostream* out) {
    *out << quiet.name;
}

class QosHttpHandlerQuiet : public QosHttpHandler,
                            public testing::WithParamInterface<Quiet_case> {};

// Neither a worker with nothing queued nor one waiting for an answer that does not come wakes
// while nothing happens; a stop request still ends the wait.
TEST_P(QosHttpHandlerQuiet, WorkerDoesNotWakeWithNothingToDo) {
    endpoint_.set_mode(GetParam().mode);
    Qos_http_handler handler(failed_);
    ASSERT_TRUE(handler.SetServerDomain("unused", url_of(endpoint_.port())));
    // Taken before the report, so the worker that the report starts counts as a new thread.
    const auto older = thread_ids();
    ASSERT_TRUE(handler.report(record_of(7050, 1), true, false));
    ASSERT_TRUE(log_.wait_for(1, 10s));
    std::this_thread::sleep_for(200ms);  // let the transfer settle

    const long before = wake_ups_of_threads_since(older);
    std::this_thread::sleep_for(1s);
    // Allows at most 3 wake-ups in a second of quiet; a worker polling on a timer would exceed
    // this.
    EXPECT_LE(wake_ups_of_threads_since(older) - before, 3);

    const bool answered = GetParam().mode == telemetry_sim::Http_mode::answer;
    // In silent mode the transfer is still open at the stop, so WaitForStop returns false; when
    // answered, it returns true.
    EXPECT_EQ(handler.WaitForStop(1000), answered);
}

INSTANTIATE_TEST_SUITE_P(Waits,
                         QosHttpHandlerQuiet,
                         testing::Values(Quiet_case{"Idle", telemetry_sim::Http_mode::answer},
                                         Quiet_case{"Unanswered",
                                                    telemetry_sim::Http_mode::silent}),
                         [](const auto& info) { return std::string(info.param.name); });

// A tighter bound than the test above: an idle worker must leave within 500 ms.
TEST_F(QosHttpHandler, IdleWorkerStopsPromptly) {
    Qos_http_handler handler(failed_);
    ASSERT_TRUE(handler.SetServerDomain("unused", url_of(endpoint_.port())));
    ASSERT_TRUE(handler.report(record_of(7050, 1), true, false));
    ASSERT_TRUE(log_.wait_for(1, 10s));
    std::this_thread::sleep_for(100ms);  // let the worker go idle
    const auto start = Clock::now();
    EXPECT_TRUE(handler.WaitForStop(1000));
    EXPECT_LT(Clock::now() - start, 500ms);
}

// Every connection is refused, so all five records must be listed, and the stop must end within 5
// s.
TEST_F(QosHttpHandler, UnreachableEndpointEndsWithinTheBoundAndListsEveryReport) {
    Qos_http_handler handler(failed_);
    ASSERT_TRUE(handler.SetServerDomain("unused", url_of(closed_port())));
    for (int stamp = 1; stamp <= 5; ++stamp) {
        handler.report(record_of(7050, stamp), true, false);
    }
    const auto start = Clock::now();
    handler.WaitForStop(1000);
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_EQ(failed_.entries().getMemberNames(),
              (std::vector<std::string>{"tcp_10", "tcp_20", "tcp_30", "tcp_40", "tcp_50"}));
}

// A stored record is one a previous run could not deliver, still in the store.
struct Answer_case {
    const char* name;
    telemetry_sim::Http_mode mode;
    int status;
    bool kept;  // a new record goes to the failed-report list; a stored one stays stored
};

void PrintTo(const Answer_case& answer, std::ostream* out) {
    *out << answer.name;
}

// The folder is named per process, not per test, so SetUp and TearDown clear it for each case.
// folder_ must stay declared before store_, and store_ before failed_, since each is built from
// the one before it.
class QosHttpHandlerAnswer : public testing::TestWithParam<Answer_case> {
protected:
    void SetUp() override { fs::remove_all(folder_); }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_ = fs::temp_directory_path() / ("qos_answer_" + std::to_string(::getpid()));
    Qos_failed_store store_{folder_};
    Qos_Failed_Handler failed_{&store_};
    telemetry_sim::Report_log log_;
};

TEST_P(QosHttpHandlerAnswer, DecidesWhetherTheReportIsKeptForTheNextStart) {
    telemetry_sim::Http_endpoint endpoint(
        {.mode = GetParam().mode, .fail_status = GetParam().status}, log_);
    const Qos_record stored = record_of(7050, 1);
    // Adding with the store saves tcp_10.json, which stands in for a record left by an earlier run
    // and is then resent through report_stored.
    failed_.add(stored, true, true);
    Qos_http_handler handler(failed_);
    ASSERT_TRUE(handler.SetServerDomain("unused", url_of(endpoint.port())));
    ASSERT_TRUE(handler.report_stored(stored, true));
    ASSERT_TRUE(handler.report(record_of(7050, 2), true, false));
    ASSERT_TRUE(log_.wait_for(2, 10s));
    std::this_thread::sleep_for(200ms);  // let the answers come
    EXPECT_TRUE(handler.WaitForStop(1000));

    // Whether the new record is listed and whether the stored file stays both follow the status
    // the endpoint sent.
    EXPECT_EQ(failed_.entries().isMember("tcp_20"), GetParam().kept);
    EXPECT_EQ(fs::exists(folder_ / "tcp_10.json"), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses,
    QosHttpHandlerAnswer,
    testing::Values(Answer_case{"Ok", telemetry_sim::Http_mode::answer, 200, false},
                    Answer_case{"ServerError", telemetry_sim::Http_mode::fail, 500, true},
                    Answer_case{"Unavailable", telemetry_sim::Http_mode::fail, 503, true},
                    Answer_case{"TooManyRequests", telemetry_sim::Http_mode::fail, 429, true},
                    Answer_case{"NotFound", telemetry_sim::Http_mode::fail, 404, false},
                    Answer_case{"BadRequest", telemetry_sim::Http_mode::fail, 400, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A big answer sent slowly is not waited for nor kept: once longer than a few kilobytes it
// ends its transfer, whose status has come.
TEST_F(QosHttpHandler, ALongSlowAnswerIsCutOffAndTheReportCountsAsDelivered) {
    // An 8 MiB answer dripped out over 30 s. The handler must stop reading once it has the status,
    // so the stop succeeds in under 1500 ms and nothing is listed.
    telemetry_sim::Http_endpoint slow(
        {.answer_bytes = 8 * 1024 * 1024, .drip = std::chrono::milliseconds(30s)}, log_);
    Qos_http_handler handler(failed_);
    ASSERT_TRUE(handler.SetServerDomain("unused", url_of(slow.port())));
    ASSERT_TRUE(handler.report(record_of(7050, 1), true, false));
    ASSERT_TRUE(log_.wait_for(1, 10s));
    std::this_thread::sleep_for(500ms);
    const auto start = Clock::now();
    EXPECT_TRUE(handler.WaitForStop(1000)) << "the transfer was still in flight";
    EXPECT_LT(Clock::now() - start, 1500ms);
    EXPECT_TRUE(failed_.entries().empty());
}

// An endpoint that never answers holds its own transfer only: another that finished meanwhile
// is settled at once.
TEST_F(QosHttpHandler, AFinishedTransferIsSettledWhileAnotherHangs) {
    endpoint_.set_mode(telemetry_sim::Http_mode::silent);
    telemetry_sim::Http_endpoint failing({.mode = telemetry_sim::Http_mode::fail}, log_);
    Qos_http_handler handler(failed_);
    // The report sent with false goes to the silent first host and hangs; the one sent with true
    // goes to the failing second host.
    ASSERT_TRUE(handler.SetServerDomain(url_of(endpoint_.port()), url_of(failing.port())));
    handler.report(record_of(7050, 1), false, false);
    ASSERT_TRUE(log_.wait_for(1, 10s));
    handler.report(record_of(7050, 2), true, false);
    const auto deadline = Clock::now() + 10s;
    while (!failed_.entries().isMember("tcp_20") && Clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    // Checked before the stop: only the failed transfer (tcp_20) is listed, while the hanging one
    // keeps the stop from succeeding.
    EXPECT_EQ(failed_.entries().getMemberNames(), std::vector<std::string>{"tcp_20"});
    EXPECT_FALSE(handler.WaitForStop(1000));
}

}  // namespace
}  // namespace omra_zast::adapt_for_imports::qos
