#pragma once

// IPv4 UDP sockets that never block: the daemons' connected sockets of a protocol handle, and the
// bound socket of a daemon that answers them. The only place of the library that speaks to the
// system's socket interface.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mrep {

// An IPv4 address and port, host byte order.
struct Udp_peer {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

// The outcome of one send or receive.
struct Udp_io {
    long size = 0;           // bytes moved; -1 when the call failed
    int error = 0;           // errno of the failed call; EAGAIN: it would have blocked
    bool truncated = false;  // the datagram was longer than the buffer
    Udp_peer peer{};         // where a received datagram came from
};

class Udp_socket {
public:
    Udp_socket() = default;
    Udp_socket(Udp_socket&& other) noexcept;
    Udp_socket& operator=(Udp_socket&& other) noexcept;
    ~Udp_socket();

    // A socket connected to `host` and `port`: a dotted-decimal host is taken as it is, a name
    // is resolved to its first IPv4 address. Invalid when the endpoint text is longer than 127
    // characters, the address is invalid, the name does not resolve or the system refuses.
    static Udp_socket connect(std::string_view host, int port);
    // A socket bound to `address` (dotted decimal) and `port` (0: any free port).
    static Udp_socket bind(std::string_view address, std::uint16_t port);

    bool valid() const { return fd_ >= 0; }
    int native_handle() const { return fd_; }
    // The port a bound socket got.
    std::uint16_t local_port() const;

    Udp_io send(std::span<const std::uint8_t> datagram) const;
    Udp_io send_to(std::span<const std::uint8_t> datagram, Udp_peer peer) const;
    Udp_io receive(std::span<std::uint8_t> buffer) const;

private:
    explicit Udp_socket(int fd) : fd_(fd) {}

    int fd_ = -1;
};

// Waits up to `limit` for any of `descriptors` to become readable; returns the indices of those
// that are (none when the wait ran out or failed).
std::vector<std::size_t> wait_readable(std::span<const int> descriptors,
                                       std::chrono::milliseconds limit);

// Whether a host is written only with digits and dots (an address, or a malformed one) rather
// than as a name.
bool is_dotted_decimal(std::string_view host);
// The value of a dotted-decimal IPv4 address, host byte order.
std::optional<std::uint32_t> parse_ipv4(std::string_view text);
// The dotted-decimal text of an address in host byte order.
std::string format_ipv4(std::uint32_t address);

}  // namespace mrep
