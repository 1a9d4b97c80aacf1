#pragma once

namespace platform {

// Owns one file descriptor.
class Owned_fd {
public:
    Owned_fd() = default;
    explicit Owned_fd(int fd) : fd_(fd) {}
    Owned_fd(Owned_fd&& other) noexcept;
    Owned_fd& operator=(Owned_fd&& other) noexcept;
    ~Owned_fd();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Hands the descriptor to a new owner, such as a library that closes it itself.
    int release();

private:
    int fd_ = -1;
};

}  // namespace platform
