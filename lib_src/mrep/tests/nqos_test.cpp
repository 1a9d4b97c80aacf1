/*
 * Tests opening a protocol handle against a simulated UDP daemon on loopback and sending reports
 * through it. A dotted host is sent a discovery request while opening, but a host name is taken as
 * its own daemon and nothing goes out until a report. Further cases cover failing daemons,
 * unreachable endpoints, a short error buffer, over-long identifiers, records beyond the format's
 * limits and the choice of a daemon by game-server address.
 */
#include "mrep/nqos.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "mrep/qos_cs_codec.h"
#include "udp_daemon.h"

namespace mrep {
namespace {

using namespace std::chrono_literals;
using telemetry_sim::Udp_daemon;

// This is the upper bound given to each wait for reports at the daemon.
constexpr auto generous = 10s;
// Passed to nqos_open. The settling request to a second daemon carries it, while the discovery
// request to a dotted host carries 100.
constexpr std::int32_t business_id = 7;

using Handle = std::unique_ptr<Nqos_handle, Nqos_closer>;

struct Opened {
    int result = -1;
    Handle handle;
    std::string error;
};

Opened open(std::string_view host, int port) {
    // Only 1023 of the 1024 zeroed bytes are offered, so the last stays NUL and error.data() is
    // terminated. The handle is held by a unique_ptr, so every test closes it.
    std::array<char, 1024> error{};
    Nqos_handle* handle = nullptr;
    const int result = nqos_open(handle, business_id, host, port, std::span(error).first(1023));
    return {result, Handle(handle), error.data()};
}

// A record as the QoS reporter fills it: one report with 6 integers and 4 strings.
QOSRep qos_record(std::int32_t qos_id) {
    QOSRep record{};
    record.QosNum = 1;
    // Flag 1 is checked on arrival, which shows the current version carries the field.
    record.Flag = 1;
    QOSCSQosRep& entry = record.QosList[0];
    entry.QosID = qos_id;
    entry.AppendDescFlag = QOS_APPEND_DESC_COMM;
    entry.AppendDesc.Comm.IntNum = 6;
    entry.AppendDesc.Comm.IntList = {1, 2, 3, 4, 2, -1};
    entry.AppendDesc.Comm.StrNum = 4;
    set_text(entry.AppendDesc.Comm.StrList[2], "user");
    return record;
}

Udp_daemon::Options on_loopback() {
    return {};
}

// Options for a daemon that advertises the given address and port rather than its own.
Udp_daemon::Options naming(std::string address, std::uint32_t port) {
    Udp_daemon::Options options;
    options.advertised_address = std::move(address);
    options.advertised_port = port;
    return options;
}

// No request reaches the daemon before the reports. The two reports carry consecutive sequence
// numbers and the decoded report matches the record field for field.
TEST(Nqos, HostNameIsItsOwnDaemonAndOpeningSendsNothing) {
    Udp_daemon daemon(on_loopback());
    ASSERT_TRUE(daemon.valid());
    Opened opened = open("localhost", daemon.port());
    ASSERT_EQ(opened.result, 0) << opened.error;

    QOSRep record = qos_record(7050);
    EXPECT_GT(nqos_report(opened.handle.get(), std::nullopt, record), 0);
    EXPECT_GT(nqos_report(opened.handle.get(), std::nullopt, record), 0);
    ASSERT_TRUE(daemon.wait_for_reports(2, generous));

    EXPECT_TRUE(daemon.requests().empty());
    const auto reports = daemon.reports();
    EXPECT_EQ(reports[0].head.ProtoVer, QOS_CS_CURRENT_VERSION);
    EXPECT_EQ(reports[1].head.Seq, reports[0].head.Seq + 1);
    EXPECT_EQ(reports[0].body.QosList[0].QosID, 7050);
    EXPECT_EQ(reports[0].body.QosList[0].AppendDesc.Comm.IntList[5], -1);
    EXPECT_EQ(text_of(reports[0].body.QosList[0].AppendDesc.Comm.StrList[2]), "user");
    EXPECT_EQ(reports[0].body.Flag, 1);
}

TEST(Nqos, DottedHostIsAskedForItsDaemonFirst) {
    Udp_daemon daemon(on_loopback());
    Opened opened = open("127.0.0.1", daemon.port());
    ASSERT_EQ(opened.result, 0) << opened.error;

    const auto requests = daemon.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Discovery and reports share the handle's counter, so the first report's Seq follows this
    // request's.
    EXPECT_EQ(requests[0].body.BusinessID, 100);
    EXPECT_EQ(requests[0].body.QosResFlag, 24);
    EXPECT_EQ(requests[0].body.SpdFlag, 0);

    QOSRep record = qos_record(7050);
    EXPECT_GT(nqos_report(opened.handle.get(), std::nullopt, record), 0);
    ASSERT_TRUE(daemon.wait_for_reports(1, generous));
    EXPECT_EQ(daemon.reports()[0].head.Seq, requests[0].head.Seq + 1);
}

struct Failing_daemon {
    const char* name;
    Udp_daemon::Mode mode;
    std::size_t requests;  // how many discovery requests it gets before opening gives up
};

class NqosDiscoveryFails : public testing::TestWithParam<Failing_daemon> {};

// Every failing mode ends with the same error text and no handle. Retries still raise the sequence
// number by one each. The parameter table shows a garbage answer ends discovery after one request,
// while silence or a wrong sequence number gets three.
TEST_P(NqosDiscoveryFails, WithTheDiscoveryError) {
    Udp_daemon daemon(on_loopback());
    daemon.set_mode(GetParam().mode);
    const Opened opened = open("127.0.0.1", daemon.port());
    EXPECT_EQ(opened.result, -1);
    EXPECT_EQ(opened.handle, nullptr);
    EXPECT_EQ(opened.error, "nqos_get_qosconnd_iplist fail");
    const auto requests = daemon.requests();
    ASSERT_EQ(requests.size(), GetParam().requests);
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].head.Seq, requests[i - 1].head.Seq + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         NqosDiscoveryFails,
                         testing::Values(Failing_daemon{"Silent", Udp_daemon::Mode::silent, 3},
                                         Failing_daemon{"WrongSeq", Udp_daemon::Mode::wrong_seq, 3},
                                         Failing_daemon{"Garbage", Udp_daemon::Mode::garbage, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Nqos, AnotherDaemonIsSettledButCannotBeTheDefault) {
    Udp_daemon::Options second;
    second.address = "127.0.0.2";
    Udp_daemon other(second);
    ASSERT_TRUE(other.valid());
    Udp_daemon discovery(naming("127.0.0.2", other.port()));
    const Opened opened = open("127.0.0.1", discovery.port());
    EXPECT_EQ(opened.result, -1);
    EXPECT_EQ(opened.error, "nqos_find_connd_by_ip fail");
    const auto settling = other.requests();
    ASSERT_EQ(settling.size(), 1u);
    EXPECT_EQ(settling[0].body.BusinessID, business_id);
    EXPECT_EQ(settling[0].body.QosResFlag, QOS_RESFLAG_GAMESVR_LIST);
}

TEST(Nqos, OpeningFailsWithoutAReachableEndpoint) {
    // Each of these is refused by Udp_socket::connect: a name that does not resolve, port 70000
    // above 65535, a dotted text inet_pton refuses, and a host that makes the endpoint text longer
    // than 127 characters.
    EXPECT_EQ(open("no-such-host.invalid", 8000).error, "nqos_get_qosconnd_iplist fail");
    EXPECT_EQ(open("localhost", 70000).error, "nqos_get_qosconnd_iplist fail");
    EXPECT_EQ(open("127.0.0.256", 8000).error, "nqos_get_qosconnd_iplist fail");
    EXPECT_EQ(open(std::string(130, 'h'), 8000).error, "nqos_get_qosconnd_iplist fail");
}

TEST(Nqos, ErrorTextIsCutToItsBuffer) {
    std::array<char, 5> error;
    error.fill('x');
    Nqos_handle* handle = nullptr;
    EXPECT_EQ(nqos_open(handle, 0, "localhost", 70000, error), -1);
    // The x's are gone past the fourth byte, so the error text was cut to four characters and a
    // NUL.
    EXPECT_EQ(std::string(error.data()), "nqos");
}

TEST(Nqos, IdentifiersAreCutToFit) {
    Udp_daemon daemon(on_loopback());
    Opened opened = open("localhost", daemon.port());
    ASSERT_EQ(opened.result, 0) << opened.error;
    QOSRep record = qos_record(7050);
    // CltID and ServerID are filled to capacity with no NUL, which the codec alone refuses.
    // nqos_report sends them cut to one character less than their capacity, leaving room for the
    // NUL.
    record.CltID.fill('c');
    record.ServerID.fill('s');
    EXPECT_GT(nqos_report(opened.handle.get(), std::nullopt, record), 0);
    ASSERT_TRUE(daemon.wait_for_reports(1, generous));
    EXPECT_EQ(text_of(daemon.reports()[0].body.CltID), std::string(31, 'c'));
    EXPECT_EQ(text_of(daemon.reports()[0].body.ServerID), std::string(31, 's'));
}

TEST(Nqos, RecordsBeyondTheFormatAreNotSent) {
    Udp_daemon daemon(on_loopback());
    Opened opened = open("localhost", daemon.port());
    ASSERT_EQ(opened.result, 0) << opened.error;
    QOSRep too_many_reports = qos_record(1);
    // QosNum 9 and IntNum 31 are past the arrays' room, so encoding fails and nqos_report returns
    // NQOS_NOT_SENT.
    too_many_reports.QosNum = 9;
    QOSRep too_many_integers = qos_record(1);
    too_many_integers.QosList[0].AppendDesc.Comm.IntNum = 31;
    EXPECT_EQ(nqos_report(opened.handle.get(), std::nullopt, too_many_reports), NQOS_NOT_SENT);
    EXPECT_EQ(nqos_report(opened.handle.get(), std::nullopt, too_many_integers), NQOS_NOT_SENT);
}

TEST(Nqos, GameServerAddressChoosesTheDaemonServingIt) {
    Udp_daemon daemon(on_loopback());
    Opened opened = open("127.0.0.1", daemon.port());
    ASSERT_EQ(opened.result, 0) << opened.error;
    QOSRep record = qos_record(1);
    // The daemon's mask 0.0.0.0 makes it serve every address; a text that is no address it
    // serves only when it lists it.
    EXPECT_GT(nqos_report(opened.handle.get(), "10.1.2.3", record), 0);
    EXPECT_GT(nqos_report(opened.handle.get(), "127.0.0.1", record), 0);
    // "game-server" is neither an address nor listed by the daemon, so no daemon is chosen and
    // nothing is sent, which is why only two reports are awaited.
    EXPECT_EQ(nqos_report(opened.handle.get(), "game-server", record), NQOS_NOT_SENT);
    EXPECT_TRUE(daemon.wait_for_reports(2, generous));
}

}  // namespace
}  // namespace mrep
