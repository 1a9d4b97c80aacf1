/*
 * Implements the framed SOCK_SEQPACKET link. Each message goes as two records: a 4-byte
 * little-endian length, then the payload. A receiver waits up to its timeout for the length and up
 * to payload_wait for the payload. The server binds its socket file with no group or other
 * permissions and replaces an existing file only after a probe connect fails. Both accept and
 * connect check the peer's uid through SO_PEERCRED before handing out a Connection.
 */
#include "seqpacket/seqpacket_link.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace seqpacket {
namespace {

using Clock = std::chrono::steady_clock;

// A peer that has sent the length record sends the payload right behind it.
constexpr std::chrono::seconds payload_wait{5};
// Between two attempts to reach a server that does not listen yet.
constexpr std::chrono::milliseconds connect_retry_interval{50};

sockaddr_un socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // sun_path must also hold the terminating NUL, so a path exactly as long as the array is
    // refused.
    if (text.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long: " + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

Unique_fd make_socket() {
    // SOCK_CLOEXEC keeps the descriptor from passing into programs started with exec.
    Unique_fd socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!socket.valid())
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    return socket;
}

// A connect that succeeds means a live listener; the probe socket is closed when it goes out of
// scope.
bool someone_listens(const sockaddr_un& address) {
    const Unique_fd probe = make_socket();
    return ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Waits for input; false on time-out.
bool wait_readable(int fd, std::chrono::milliseconds timeout) {
    pollfd entry{fd, POLLIN, 0};
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // The remaining time is recomputed on each pass, so a retry after EINTR does not stretch
        // the wait. A past deadline is clamped to 0, which polls once.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const int result =
            ::poll(&entry, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (result > 0)
            return true;
        // Errors other than EINTR are treated like a time-out.
        if (result == 0 || errno != EINTR)
            return false;
    }
}

bool peer_is_our_user(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // A failed getsockopt counts as another user.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           credentials.uid == ::getuid();
}

bool send_record(int fd, const void* data, std::size_t size) {
    // MSG_NOSIGNAL makes a gone peer an error return instead of SIGPIPE; a short send also counts
    // as failure.
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    return sent >= 0 && static_cast<std::size_t>(sent) == size;
}

}  // namespace

bool Connection::send_message(std::string_view payload) {
    const auto length = static_cast<std::uint32_t>(payload.size());
    // Low byte first; for example, 300 becomes {0x2C, 0x01, 0, 0}.
    const unsigned char length_record[4] = {
        static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
        static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
    // The payload is not sent when the length record fails.
    return send_record(socket_.get(), length_record, sizeof length_record) &&
           send_record(socket_.get(), payload.data(), payload.size());
}

Connection::Received Connection::receive_message(std::chrono::milliseconds timeout) {
    if (!wait_readable(socket_.get(), timeout))
        return {};
    unsigned char length_record[4] = {};
    const ssize_t length_size =
        ::recv(socket_.get(), length_record, sizeof length_record, MSG_TRUNC);
    // 0 means the peer closed; an error is treated the same way.
    if (length_size <= 0)
        return {Receive_status::closed, {}};
    if (length_size != sizeof length_record)
        return {Receive_status::malformed, {}};
    const std::size_t length = length_record[0] | length_record[1] << 8 | length_record[2] << 16 |
                               static_cast<std::size_t>(length_record[3]) << 24;
    // Empty or oversized lengths are refused, and so is a payload that does not arrive within
    // payload_wait.
    if (length == 0 || length > max_message_size || !wait_readable(socket_.get(), payload_wait))
        return {Receive_status::malformed, {}};
    // The buffer is always max_message_size, so a record that does not match the announced length
    // shows up through MSG_TRUNC as a size mismatch.
    std::string payload(max_message_size, '\0');
    const ssize_t size = ::recv(socket_.get(), payload.data(), payload.size(), MSG_TRUNC);
    if (size <= 0)
        return {Receive_status::closed, {}};
    if (static_cast<std::size_t>(size) != length)
        return {Receive_status::malformed, {}};
    // Cuts the buffer down to the received length.
    payload.resize(length);
    return {Receive_status::message, std::move(payload)};
}

void Connection::shut_down() {
    ::shutdown(socket_.get(), SHUT_RDWR);
}

Server_socket::Server_socket(std::filesystem::path path)
    : path_(std::move(path)), socket_(make_socket()) {
    const sockaddr_un address = socket_address(path_);
    // symlink_status also sees a dangling symlink or a leftover socket file, either of which would
    // make bind fail.
    if (std::filesystem::exists(std::filesystem::symlink_status(path_))) {
        if (someone_listens(address))
            throw std::runtime_error("a server already listens on " + path_.string());
        std::filesystem::remove(path_);
    }
    // The mask holds while bind creates the file, so the socket is never reachable by group or
    // others. It is restored before bind's result is checked, so a failed bind also restores it.
    const mode_t previous_mask = ::umask(0177);
    const int bound =
        ::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(previous_mask);
    // The backlog is 1. On a throw, the already built socket_ member closes its descriptor.
    if (bound != 0 || ::chmod(path_.c_str(), 0600) != 0 || ::listen(socket_.get(), 1) != 0)
        throw std::runtime_error("cannot listen on " + path_.string() + ": " +
                                 std::strerror(errno));
}

// The error_code overload keeps a missing file from throwing out of the destructor.
Server_socket::~Server_socket() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

std::optional<Connection> Server_socket::accept_client(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Once the deadline has passed, the negative remainder is clamped to a single immediate poll,
    // which ends the loop if nothing is pending.
    while (wait_readable(socket_.get(), std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - Clock::now()))) {
        Unique_fd client(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        // A failed accept, for example from a client that already left, just goes back to waiting.
        if (!client.valid())
            continue;
        if (peer_is_our_user(client.get()))
            return Connection(std::move(client));
        // The refused client's descriptor closes when this iteration ends.
        std::cerr << "refused a client of another user\n";
    }
    return std::nullopt;
}

std::optional<Connection> connect_to_server(const std::filesystem::path& path,
                                            std::chrono::milliseconds timeout) {
    const sockaddr_un address = socket_address(path);
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // A fresh socket per attempt. Connect is tried at least once even with a zero timeout, and
        // a refused server counts as a failed attempt.
        Unique_fd socket = make_socket();
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
            0) {
            if (peer_is_our_user(socket.get()))
                return Connection(std::move(socket));
            std::cerr << "refused a server of another user\n";
        }
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(connect_retry_interval);
    }
}

}  // namespace seqpacket
