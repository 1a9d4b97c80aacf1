/*
 * Binds a UDP socket and, only when that works, starts a serving thread that waits on the socket
 * and a stop event. Each datagram is decoded as a package and sorted: reports are stored and wake
 * waiters, and quality requests are stored and then answered according to the current mode. The
 * mode and all recorded data sit under one mutex, and the accessors hand out copies. Answers are
 * built and sent outside the lock. The destructor sets the stop event and joins the thread.
 */
#include "udp_daemon.h"

#include <algorithm>
#include <array>
#include <memory>

#include "mrep/qos_cs_codec.h"

namespace telemetry_sim {
namespace {

using namespace std::chrono_literals;

// How long one wait lasts before the loop waits again; the stop event wakes the wait sooner.
constexpr auto stop_check = 200ms;
constexpr std::uint16_t daemon_group = 1;
constexpr std::uint16_t daemon_score = 100;
// Sent unchanged as the whole answer in garbage mode.
constexpr std::array<std::uint8_t, 12> garbage_bytes{0x75, 0x72, 0xFF, 0xFF, 0xDE, 0xAD,
                                                     0xBE, 0xEF, 0x00, 0x00, 0x00, 0x04};

}  // namespace

Udp_daemon::Udp_daemon(Options options)
    : options_(std::move(options)),
      socket_(mrep::Udp_socket::bind(options_.address, options_.port)) {
    // When binding fails, no thread starts and port_ stays 0, so the destructor finds nothing to
    // join.
    if (!socket_.valid())
        return;
    // With Options::port 0 this is the port the system picked. It is set before the thread starts,
    // so answer can read it without the lock.
    port_ = socket_.local_port();
    thread_ = std::thread([this] { serve(); });
}

Udp_daemon::~Udp_daemon() {
    // The event is manual-reset, so it stays signalled and every later wait in serve sees it.
    stop_.set();
    if (thread_.joinable())
        thread_.join();
}

void Udp_daemon::set_mode(Mode mode) {
    const std::lock_guard lock(mutex_);
    mode_ = mode;
}

std::vector<Udp_daemon::Received<mrep::QOSGetReq>> Udp_daemon::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<Udp_daemon::Received<mrep::QOSRep>> Udp_daemon::reports() const {
    const std::lock_guard lock(mutex_);
    return reports_;
}

std::size_t Udp_daemon::malformed_count() const {
    const std::lock_guard lock(mutex_);
    return malformed_;
}

bool Udp_daemon::wait_for_reports(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // The predicate returns true at once when enough reports are already stored, and it ignores
    // spurious wakeups.
    return arrived_.wait_for(lock, limit, [&] { return reports_.size() >= count; });
}

void Udp_daemon::serve() {
    std::vector<std::uint8_t> buffer(mrep::QOS_CS_PKG_BUFFER_SIZE);
    // Index 0 is the socket and index 1 the stop event; wait_readable returns the indices that are
    // ready.
    const std::array descriptors{socket_.native_handle(), stop_.native_handle()};
    for (;;) {
        const auto readable = mrep::wait_readable(descriptors, stop_check);
        // Stop wins: when both are ready, the loop returns without reading the pending datagram.
        if (std::ranges::find(readable, std::size_t{1}) != readable.end())
            return;
        // An empty result means the wait timed out.
        if (readable.empty())
            continue;
        const mrep::Udp_io read = socket_.receive(buffer);
        if (read.truncated) {  // longer than any package
            const std::lock_guard lock(mutex_);
            ++malformed_;
        } else if (read.size >= 0) {
            take_datagram(std::span(buffer).first(static_cast<std::size_t>(read.size)), read.peer);
        }
    }
}

void Udp_daemon::take_datagram(std::span<const std::uint8_t> datagram, mrep::Udp_peer peer) {
    const std::optional<mrep::QOSCSPkg> package = mrep::decode_package(datagram);
    // The lock is taken only after decoding. A failed decode is counted as malformed, and any
    // other Cmd is dropped uncounted.
    std::unique_lock lock(mutex_);
    if (!package) {
        ++malformed_;
        return;
    }
    if (package->Head.Cmd == mrep::QOS_REP) {
        reports_.push_back({package->Head, package->Body.QOSRep});
        arrived_.notify_all();
    } else if (package->Head.Cmd == mrep::QOS_GET_REQ) {
        requests_.push_back({package->Head, package->Body.QOSGetReq});
        // The mode is copied under the lock and the lock is released before sending, so a set_mode
        // from now on affects only later requests.
        const Mode mode = mode_;
        lock.unlock();
        answer(package->Head, package->Body.QOSGetReq, peer, mode);
    }
}

void Udp_daemon::answer(const mrep::QOSCSPkgHead& request_head,
                        const mrep::QOSGetReq& request,
                        mrep::Udp_peer peer,
                        Mode mode) {
    if (mode == Mode::silent)
        return;
    if (mode == Mode::garbage) {
        socket_.send_to(garbage_bytes, peer);
        return;
    }
    const std::string address = options_.advertised_address.value_or(options_.address);
    auto package = std::make_unique<mrep::QOSCSPkg>();
    mrep::QOSCSPkgHead& head = package->Head;
    head.Magic = mrep::QOS_CS_MAGIC;
    head.Cmd = mrep::QOS_GET_RES;
    head.ProtoVer = mrep::QOS_CS_CURRENT_VERSION;
    // In wrong_seq mode the answer carries Seq plus one, for example 42 for a request with Seq 41.
    head.Seq = request_head.Seq + (mode == Mode::wrong_seq ? 1 : 0);
    mrep::QOSGetRes& result = package->Body.QOSGetRes;
    result.Score = daemon_score;
    result.GroupID = daemon_group;
    result.QosResFlag = request.QosResFlag;
    result.ConndIPPortNum = 1;
    mrep::set_text(result.ConndIPPortList[0].ConndIP, address);
    // Uses the advertised port, else the daemon's own bound port.
    result.ConndIPPortList[0].ConndPort = options_.advertised_port.value_or(port_);
    mrep::set_text(result.GameSvrList.Mask, "0.0.0.0");
    result.GameSvrList.GameSvrNum = 1;
    mrep::set_text(result.GameSvrList.GameSvrIPList[0], address);
    std::vector<std::uint8_t> bytes(mrep::QOS_CS_PKG_BUFFER_SIZE);
    // When encoding fails, nothing is sent, just as in silent mode.
    if (const auto size = mrep::encode_package(*package, mrep::QOS_CS_CURRENT_VERSION, bytes))
        socket_.send_to(std::span(bytes).first(*size), peer);
}

}  // namespace telemetry_sim
