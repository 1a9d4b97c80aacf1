#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

struct File_version {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t build = 0;
    std::uint16_t revision = 0;
    bool operator==(const File_version&) const = default;
};

// Reads the version note that the build writes into each of our binaries (an ELF note
// named "VELK", type 1, holding four little-endian 16-bit numbers). No note: no version.
std::optional<File_version> read_file_version(const std::filesystem::path& file);

// The running executable's full path (/proc/self/exe).
std::filesystem::path executable_path();

}  // namespace platform
