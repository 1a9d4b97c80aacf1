#pragma once

// The launcher's end of its pipe: a SOCK_SEQPACKET socket in the runtime directory, one
// client at a time, each message sent as a 4-byte little-endian length record followed by
// the payload record.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "unique_fd.h"

namespace launcher_sim {

inline constexpr std::size_t max_message_size = 131072;

// The socket file of the launcher pipe in the current runtime directory.
std::filesystem::path launcher_pipe_path();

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

}  // namespace launcher_sim
