/*
 * Wraps an IPv4 datagram socket: a non-blocking, close-on-exec descriptor that the object owns and
 * closes when it is destroyed or assigned over. A socket is built either connected to a host,
 * given by dotted address or by name, or bound to a local dotted address. Sends and receives
 * report their byte count, and the errno of a failure, in Udp_io. wait_readable polls many
 * descriptors at once. Addresses travel as host-order 32-bit integers and are put in network order
 * only where a sockaddr_in is built.
 */
#include "mrep/udp_socket.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <utility>

namespace mrep {
namespace {

// The longest "host:port" text connect accepts, so the 130-character host in the tests is refused
// by this.
constexpr std::size_t max_endpoint_text = 127;

// The peer is in host order, and both fields are converted to network order here.
sockaddr_in socket_address(Udp_peer peer) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(peer.address);
    address.sin_port = htons(peer.port);
    return address;
}

struct Addrinfo_free {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// Asks the resolver for IPv4 datagram addresses and takes the first. The unique_ptr frees the list
// on every return after a successful lookup.
std::optional<std::uint32_t> resolve_ipv4(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return std::nullopt;
    const std::unique_ptr<addrinfo, Addrinfo_free> list(found);
    // The AF_INET hint makes the entry an IPv4 address, so the cast to sockaddr_in matches its
    // layout.
    return ntohl(reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr.s_addr);
}

// With SOCK_NONBLOCK, a send or receive that cannot proceed fails with EAGAIN instead of waiting,
// which send_package reports as NQOS_WOULD_BLOCK.
int open_nonblocking_udp() {
    return ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

Udp_io io_result(ssize_t size) {
    // errno is read at once, before another call can overwrite it, and success carries error 0.
    return Udp_io{.size = static_cast<long>(size), .error = size < 0 ? errno : 0};
}

}  // namespace

// The source is left at -1, so only one object ever closes the descriptor.
Udp_socket::Udp_socket(Udp_socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Udp_socket& Udp_socket::operator=(Udp_socket&& other) noexcept {
    // Without this check, a self-move would close the descriptor it then keeps.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Udp_socket::~Udp_socket() {
    if (fd_ >= 0)
        ::close(fd_);
}

Udp_socket Udp_socket::connect(std::string_view host, int port) {
    const std::string endpoint = fmt::format("{}:{}", host, port);
    if (endpoint.size() > max_endpoint_text || port < 0 || port > UINT16_MAX)
        return {};
    const std::string host_text(host);
    const std::optional<std::uint32_t> address =
        is_dotted_decimal(host) ? parse_ipv4(host) : resolve_ipv4(host_text);
    if (!address)
        return {};
    Udp_socket socket(open_nonblocking_udp());
    const sockaddr_in target = socket_address({*address, static_cast<std::uint16_t>(port)});
    // On a datagram socket, connect only records the default peer for send and limits which
    // senders are received from, and no packet is exchanged.
    if (!socket.valid() ||
        ::connect(socket.fd_, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
        return {};
    return socket;
}

// Only a dotted address is accepted here, with no name lookup. Port 0 lets the system pick one,
// which local_port then reports.
Udp_socket Udp_socket::bind(std::string_view address, std::uint16_t port) {
    const std::optional<std::uint32_t> value = parse_ipv4(address);
    if (!value)
        return {};
    Udp_socket socket(open_nonblocking_udp());
    const sockaddr_in local = socket_address({*value, port});
    if (!socket.valid() ||
        ::bind(socket.fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return {};
    return socket;
}

std::uint16_t Udp_socket::local_port() const {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    // A failing getsockname gives port 0, the same value as an unbound socket.
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size) != 0)
        return 0;
    return ntohs(local.sin_port);
}

Udp_io Udp_socket::send(std::span<const std::uint8_t> datagram) const {
    // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE.
    return io_result(::send(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL));
}

Udp_io Udp_socket::send_to(std::span<const std::uint8_t> datagram, Udp_peer peer) const {
    const sockaddr_in target = socket_address(peer);
    return io_result(::sendto(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(&target), sizeof target));
}

Udp_io Udp_socket::receive(std::span<std::uint8_t> buffer) const {
    sockaddr_in source{};
    socklen_t size = sizeof source;
    // MSG_TRUNC makes the result the datagram's whole length, so a cut one is told apart.
    const ssize_t length = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_TRUNC,
                                      reinterpret_cast<sockaddr*>(&source), &size);
    Udp_io result = io_result(length);
    if (length < 0)
        return result;
    // For example, a 2000-byte datagram into a 1500-byte buffer returns 2000, so truncated is set
    // and size is clamped to 1500.
    result.truncated = static_cast<std::size_t>(length) > buffer.size();
    result.size = static_cast<long>(std::min(static_cast<std::size_t>(length), buffer.size()));
    result.peer = {ntohl(source.sin_addr.s_addr), ntohs(source.sin_port)};
    return result;
}

// Returns the indexes into `descriptors` whose revents are set, which counts errors and hang-ups
// as well as input. A timeout and a poll failure both give an empty list.
std::vector<std::size_t> wait_readable(std::span<const int> descriptors,
                                       std::chrono::milliseconds limit) {
    std::vector<pollfd> polled;
    for (const int fd : descriptors)
        polled.push_back({.fd = fd, .events = POLLIN, .revents = 0});
    std::vector<std::size_t> readable;
    if (::poll(polled.data(), polled.size(), static_cast<int>(limit.count())) <= 0)
        return readable;
    for (std::size_t i = 0; i < polled.size(); ++i)
        if (polled[i].revents != 0)
            readable.push_back(i);
    return readable;
}

bool is_dotted_decimal(std::string_view host) {
    // Only the characters are checked: "1.2" or "999" pass here, and parse_ipv4 decides the rest.
    return !host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

// inet_pton requires exactly four dotted decimal parts each up to 255, and the result is turned to
// host order.
std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
    in_addr address{};
    if (::inet_pton(AF_INET, std::string(text).c_str(), &address) != 1)
        return std::nullopt;
    return ntohl(address.s_addr);
}

std::string format_ipv4(std::uint32_t address) {
    // The most significant byte comes first, so 0x0A000003 prints as 10.0.0.3.
    return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                       address & 0xFF);
}

}  // namespace mrep
