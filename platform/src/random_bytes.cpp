/*
 * Fills the span with getrandom, calling again after a short read or an interrupted call; any
 * other error gives false, and an empty span gives true.
 */
#include "platform/random_bytes.h"

#include <sys/random.h>

#include <cerrno>

namespace platform {

bool random_bytes(std::span<std::uint8_t> bytes) {
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace platform
