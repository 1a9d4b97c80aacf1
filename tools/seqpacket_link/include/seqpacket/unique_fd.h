/*
 * Move-only owner of one descriptor. -1 means empty, a move leaves the source at -1 so that only
 * one owner closes it, and reset closes at most once.
 */
#pragma once

#include <unistd.h>

#include <utility>

namespace seqpacket {

// Owns one file descriptor and closes it when it goes.
class Unique_fd {
public:
    Unique_fd() = default;
    explicit Unique_fd(int fd) : fd_(fd) {}
    ~Unique_fd() { reset(); }
    Unique_fd(Unique_fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    // The self-move check keeps a = std::move(a) from closing the descriptor it still holds.
    Unique_fd& operator=(Unique_fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0)
            ::close(std::exchange(fd_, -1));
    }

private:
    int fd_ = -1;
};

}  // namespace seqpacket
