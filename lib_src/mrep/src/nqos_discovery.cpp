/*
 * Performs discovery and settling on the handle's shared package and buffer. Each discovery
 * attempt builds a fresh get request with business id 100, asking for the game-server and daemon
 * lists. It then waits up to 2 s for one datagram and reads it. A mismatch or silence tries again,
 * up to three times. Settling loops over per-daemon states until all are settled. Daemons in
 * request_due are sent a request. Daemons in request_sent are given up after 3 s of silence.
 * Answers arriving within each 10 ms poll settle their daemon.
 */
#include "nqos_discovery.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "connd_answers.h"

namespace mrep {
namespace {

using namespace std::chrono_literals;

constexpr int discovery_attempts = 3;
constexpr auto discovery_wait = 2s;
constexpr std::int32_t discovery_business_id = 100;
constexpr std::uint16_t discovery_res_flag = QOS_RESFLAG_GAMESVR_LIST | QOS_RESFLAG_CONNDIP_LIST;
constexpr int settling_send_failures = 4;
constexpr auto settling_answer_limit = 3000ms;
constexpr auto settling_wait = 10ms;

void set_get_request(Nqos_handle& handle, std::int32_t business_id, std::uint16_t res_flag) {
    // Zeroes the whole get-request member first, so SpdData stays zero to match SpdFlag 0.
    QOSGetReq& request = handle.package.Body.QOSGetReq = {};
    request.BusinessID = business_id;
    request.QosResFlag = res_flag;
    request.SpdFlag = 0;
}

// One attempt: a new request, a wait, one datagram read.
Discovery_reading ask_for_daemons(Nqos_handle& handle,
                                  const Udp_socket& socket,
                                  std::string_view host) {
    using Outcome = Discovery_reading::Outcome;
    set_get_request(handle, discovery_business_id, discovery_res_flag);
    // A failed send counts as a mismatch, so it uses up one attempt without ending discovery.
    if (send_package(handle, socket, QOS_GET_REQ) <= 0)
        return {Outcome::mismatch};
    const int fd = socket.native_handle();
    if (wait_readable(std::span(&fd, 1), discovery_wait).empty())
        return {Outcome::mismatch};
    const Udp_io read = socket.receive(handle.buffer);
    if (read.size <= 0)
        return {Outcome::mismatch};
    // A truncated datagram ends discovery outright, like an undecodable answer, instead of asking
    // again.
    if (read.truncated)
        return {Outcome::undecodable};
    return read_discovery_answer(std::span(handle.buffer).first(read.size), handle.seq, host);
}

void send_settling_requests(Nqos_handle& handle) {
    for (Connd& daemon : handle.daemons) {
        if (daemon.state != Connd_state::request_due)
            continue;
        set_get_request(handle, handle.business_id, handle.settling_res_flag);
        // A result of 0 also counts as sent, so that daemon then waits for an answer. Only
        // negative results count toward the four failures, after which the daemon is settled with
        // neither an answer nor the timed_out flag.
        if (send_package(handle, daemon.socket, QOS_GET_REQ) >= 0) {
            daemon.state = Connd_state::request_sent;
            daemon.request_sent_at = std::chrono::steady_clock::now();
        } else if (++daemon.failed_sends >= settling_send_failures) {
            daemon.state = Connd_state::settled;
        }
    }
}

void give_up_on_silent_daemons(Nqos_handle& handle) {
    const auto now = std::chrono::steady_clock::now();
    for (Connd& daemon : handle.daemons) {
        if (daemon.state == Connd_state::request_sent &&
            now - daemon.request_sent_at > settling_answer_limit) {
            daemon.state = Connd_state::settled;
            daemon.desc.flags |= connd_flag::timed_out;
        }
    }
}

void read_settling_answers(Nqos_handle& handle) {
    std::vector<int> descriptors;
    for (const Connd& daemon : handle.daemons)
        descriptors.push_back(daemon.socket.native_handle());
    // The returned indices match the daemons' order because the descriptors were pushed in that
    // same order.
    for (const std::size_t index : wait_readable(descriptors, settling_wait)) {
        Connd& daemon = handle.daemons[index];
        const Udp_io read = daemon.socket.receive(handle.buffer);
        // The datagram is received even when it is then dropped, so a stray datagram is consumed
        // instead of leaving the socket readable on every poll.
        if (read.size <= 0 || read.truncated || daemon.state != Connd_state::request_sent)
            continue;
        const std::optional<QOSGetRes> answer =
            read_settling_answer(std::span(handle.buffer).first(read.size));
        // Seq is not checked here, so any decodable Cmd 4 answer settles the daemon that is
        // waiting.
        if (!answer)
            continue;
        take_settling_answer(*answer, daemon.desc);
        daemon.state = Connd_state::settled;
    }
}

bool all_settled(const Nqos_handle& handle) {
    // On an empty daemon list this is true at once, and the settling loop ends without sending
    // anything.
    return std::ranges::all_of(
        handle.daemons, [](const Connd& daemon) { return daemon.state == Connd_state::settled; });
}

}  // namespace

bool discover_daemon(Nqos_handle& handle, std::string_view host, int port) {
    using Outcome = Discovery_reading::Outcome;
    // This socket serves only discovery and is closed on return. The daemon gets its own socket to
    // its listed address and port.
    const Udp_socket socket = Udp_socket::connect(host, port);
    if (!socket.valid())
        return false;
    for (int attempt = 0; attempt < discovery_attempts; ++attempt) {
        Discovery_reading reading = ask_for_daemons(handle, socket, host);
        if (reading.outcome == Outcome::mismatch)
            continue;
        if (reading.outcome != Outcome::daemon)
            return false;
        // Only the first reading that names a daemon is kept, and the loop returns at once.
        Connd daemon;
        daemon.desc = std::move(reading.daemon);
        daemon.socket =
            Udp_socket::connect(daemon.desc.address, static_cast<int>(daemon.desc.port));
        if (!daemon.socket.valid())
            return false;
        handle.daemons.push_back(std::move(daemon));
        return true;
    }
    return false;
}

void settle_daemons(Nqos_handle& handle, std::string_view host) {
    // The asked host starts out settled, because discovery already took its game servers when its
    // address matched.
    for (Connd& daemon : handle.daemons)
        daemon.state =
            daemon.desc.address == host ? Connd_state::settled : Connd_state::request_due;
    // The loop has no sleep of its own and is paced only by the 10 ms wait in
    // read_settling_answers. It ends once each daemon is settled, which the 3 s limit or the
    // fourth failed send brings about.
    while (!all_settled(handle)) {
        send_settling_requests(handle);
        give_up_on_silent_daemons(handle);
        read_settling_answers(handle);
    }
}

}  // namespace mrep
