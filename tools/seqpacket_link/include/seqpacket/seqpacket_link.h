#pragma once

// One end of a helper pipe as its outside peers see it: a SOCK_SEQPACKET socket in the
// runtime directory, each message sent as a 4-byte little-endian length record followed by
// the payload record. Only peers of our own user are taken.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "seqpacket/unique_fd.h"

namespace seqpacket {

inline constexpr std::size_t max_message_size = 131072;

class Connection {
public:
    explicit Connection(Unique_fd socket) : socket_(std::move(socket)) {}

    int fd() const { return socket_.get(); }
    // False when the peer is gone.
    bool send_message(std::string_view payload);

    enum class Receive_status { message, timeout, closed, malformed };
    struct Received {
        Receive_status status = Receive_status::timeout;
        std::string payload;
    };
    // One framed message, waiting at most `timeout` for its length record.
    Received receive_message(std::chrono::milliseconds timeout);

    // Ends the connection for every holder of the socket, so the peer sees it break.
    void shut_down();

private:
    Unique_fd socket_;
};

class Server_socket {
public:
    // Binds with mode 0600. A stale file left by a dead server is replaced; a live server's
    // socket is left alone and the constructor throws std::runtime_error.
    explicit Server_socket(std::filesystem::path path);
    ~Server_socket();
    Server_socket(const Server_socket&) = delete;
    Server_socket& operator=(const Server_socket&) = delete;

    const std::filesystem::path& path() const { return path_; }
    int fd() const { return socket_.get(); }
    // The next client of our own user, or nothing when none came in time. Clients of another
    // user are refused (reported on standard error) and the wait goes on.
    std::optional<Connection> accept_client(std::chrono::milliseconds timeout);

private:
    std::filesystem::path path_;
    Unique_fd socket_;
};

// Connects to the server listening on `path`, trying again until `timeout` has passed. A
// server of another user is refused (reported on standard error) like an absent one.
std::optional<Connection> connect_to_server(const std::filesystem::path& path,
                                            std::chrono::milliseconds timeout);

}  // namespace seqpacket
