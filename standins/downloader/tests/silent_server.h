#pragma once

// A loopback HTTP server that never finishes an answer, for the downloads that must end all the
// same: it takes no connection at all, or takes connections and says nothing, or sends the
// start of an answer and then nothing more. It holds what it took until it goes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/owned_fd.h"

namespace downloader_testing {

enum class Silence {
    no_connection,  // the backlog is full of a connection it never takes
    no_answer,      // takes the request and answers nothing
    half_an_answer  // answers the status, the headers and 10 of 1000 bytes
};

class Silent_server {
public:
    explicit Silent_server(Silence silence)
        : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        if (silence == Silence::no_connection) {
            // A backlog of 0 holds one connection; the kernel drops the handshakes after it.
            ::listen(listener_.get(), 0);
            filler_ = platform::Owned_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            ::connect(filler_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
            return;
        }
        ::listen(listener_.get(), 8);
        const std::string answer_start =
            silence == Silence::half_an_answer
                ? "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789"
                : "";
        accepter_ = std::thread([this, answer_start] { accept_all(answer_start); });
    }

    ~Silent_server() {
        // Wakes the accepting thread: accept fails once the listener is shut down.
        ::shutdown(listener_.get(), SHUT_RDWR);
        if (accepter_.joinable())
            accepter_.join();
    }

    Silent_server(const Silent_server&) = delete;
    Silent_server& operator=(const Silent_server&) = delete;

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    void accept_all(const std::string& answer_start) {
        while (true) {
            platform::Owned_fd connection(
                ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!connection.valid())
                return;
            if (!answer_start.empty())
                (void)::send(connection.get(), answer_start.data(), answer_start.size(),
                             MSG_NOSIGNAL);
            taken_.push_back(std::move(connection));
        }
    }

    platform::Owned_fd listener_;
    platform::Owned_fd filler_;
    std::uint16_t port_ = 0;
    std::vector<platform::Owned_fd> taken_;  // the accepting thread's only
    std::thread accepter_;
};

}  // namespace downloader_testing
