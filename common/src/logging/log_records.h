#pragma once

// The fixed records that frame every segment of a log file: the header in front of the
// enciphered data and the end record behind it. Both are little-endian on disk.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace base {

using Public_key_bytes = std::array<std::uint8_t, 64>;  // X then Y, big-endian

constexpr std::size_t log_header_size = 150;
constexpr std::size_t log_end_size = 12;
constexpr std::uint32_t log_format_version = 101;

struct Log_header {
    bool encrypt = false;
    bool compress = false;
    std::uint32_t created = 0;  // seconds since 1970
    std::uint32_t version = log_format_version;
    std::uint32_t key_index = 0;
    Public_key_bytes writer_public_key{};  // zero when not enciphered

    std::array<std::uint8_t, log_header_size> to_bytes() const;
    // Nothing when the bytes do not carry both magic numbers.
    static std::optional<Log_header> parse(std::span<const std::uint8_t> bytes);
};

struct Log_end {
    std::uint32_t created = 0;

    std::array<std::uint8_t, log_end_size> to_bytes() const;
    static std::optional<Log_end> parse(std::span<const std::uint8_t> bytes);
};

}  // namespace base
