/*
 * Owned_fd holds one descriptor, or -1 when it holds none, and closes it on destruction; a move or
 * release hands ownership on without closing it.
 */
#include "platform/owned_fd.h"

#include <unistd.h>

#include <utility>

namespace platform {

Owned_fd::Owned_fd(Owned_fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Owned_fd& Owned_fd::operator=(Owned_fd&& other) noexcept {
    if (this != &other) {
        // The descriptor held before the assignment goes to a temporary, which closes it as the
        // block ends.
        Owned_fd old(std::exchange(fd_, std::exchange(other.fd_, -1)));
    }
    return *this;
}

Owned_fd::~Owned_fd() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

int Owned_fd::release() {
    return std::exchange(fd_, -1);
}

}  // namespace platform
