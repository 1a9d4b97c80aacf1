#pragma once

// The telemetry service's connection daemon, as a protocol handle meets it: it answers every
// request for quality information (Cmd 3) with a daemon list and a game-server list (Cmd 4,
// the request's Seq returned) and records every report (Cmd 5). On demand it stays silent,
// answers with a wrong Seq, or answers bytes that are no package, so a handle's failures can be
// seen. It runs on a thread of its own until it goes.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mrep/qos_cs.h"
#include "mrep/udp_socket.h"
#include "platform/local_socket.h"

namespace telemetry_sim {

class Udp_daemon {
public:
    enum class Mode { answer, silent, wrong_seq, garbage };

    struct Options {
        std::string address = "127.0.0.1";  // where it listens
        std::uint16_t port = 0;             // 0: any free port
        // The daemon its answers name; itself when not given.
        std::optional<std::string> advertised_address;
        std::optional<std::uint32_t> advertised_port;
    };

    // One decoded request or report, with the head it came with.
    template <typename Body>
    struct Received {
        mrep::QOSCSPkgHead head;
        Body body;
    };

    explicit Udp_daemon(Options options);
    ~Udp_daemon();
    Udp_daemon(const Udp_daemon&) = delete;
    Udp_daemon& operator=(const Udp_daemon&) = delete;

    // False when its socket could not be bound.
    bool valid() const { return socket_.valid(); }
    std::uint16_t port() const { return port_; }

    void set_mode(Mode mode);

    std::vector<Received<mrep::QOSGetReq>> requests() const;
    std::vector<Received<mrep::QOSRep>> reports() const;
    // Datagrams that were no package.
    std::size_t malformed_count() const;

    // Waits until `count` reports arrived or `limit` ran out; true when they did.
    bool wait_for_reports(std::size_t count, std::chrono::milliseconds limit) const;

private:
    void serve();
    void take_datagram(std::span<const std::uint8_t> datagram, mrep::Udp_peer peer);
    void answer(const mrep::QOSCSPkgHead& request_head,
                const mrep::QOSGetReq& request,
                mrep::Udp_peer peer,
                Mode mode);

    Options options_;
    mrep::Udp_socket socket_;
    std::uint16_t port_ = 0;
    platform::Io_event stop_{platform::Io_event::Mode::manual_reset};

    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    Mode mode_ = Mode::answer;
    std::vector<Received<mrep::QOSGetReq>> requests_;
    std::vector<Received<mrep::QOSRep>> reports_;
    std::size_t malformed_ = 0;

    std::thread thread_;
};

}  // namespace telemetry_sim
