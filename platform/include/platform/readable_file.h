#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/owned_fd.h"

namespace platform {

// A file opened for reading, with its size when it was opened: what a library that sends a
// file from its descriptor needs.
struct Readable_file {
    Owned_fd fd;
    std::uint64_t size = 0;
};

// Nothing when the file cannot be opened; `error` then says why. A folder opens on Linux but
// is no file to read: it gives EISDIR.
std::optional<Readable_file> open_readable_file(const std::filesystem::path& path,
                                                std::error_code& error);

}  // namespace platform
