/*
 * Opens a path read-only and close-on-exec, and pairs the descriptor with the size that fstat
 * reports. On failure the result is nullopt, with the errno in error. A directory, which a
 * read-only open accepts, is refused with EISDIR.
 */
#include "platform/readable_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace platform {

std::optional<Readable_file> open_readable_file(const std::filesystem::path& path,
                                                std::error_code& error) {
    Owned_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        error.assign(errno, std::generic_category());
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        // The Owned_fd closes the descriptor on this return and on the one below.
        error.assign(errno, std::generic_category());
        return std::nullopt;
    }
    if (S_ISDIR(status.st_mode)) {
        error.assign(EISDIR, std::generic_category());
        return std::nullopt;
    }
    return Readable_file{std::move(fd), static_cast<std::uint64_t>(status.st_size)};
}

}  // namespace platform
