/*
 * Turns bytes into lowercase hex, two digits each, and parses such text back into a span of fixed
 * size.
 */
#include "bytes/hex_text.h"

#include <fmt/format.h>

#include <charconv>

namespace omra_zast::common {

std::string lower_hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        fmt::format_to(std::back_inserter(text), "{:02x}", byte);
    }
    return text;
}

bool parse_hex_bytes(std::string_view text, std::span<std::uint8_t> bytes) {
    if (text.size() != bytes.size() * 2) {
        return false;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char* pair = text.data() + i * 2;
        // Each pair parses alone in base 16, either case. "0g" stops at 'g', and bytes already
        // parsed stay written when false is returned.
        const auto [end, error] = std::from_chars(pair, pair + 2, bytes[i], 16);
        if (error != std::errc() || end != pair + 2) {
            return false;
        }
    }
    return true;
}

}  // namespace omra_zast::common
