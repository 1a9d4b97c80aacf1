/*
 * Serialises and checks the two fixed records that frame a log segment. Each to_bytes starts from
 * a zeroed array and stores its fields little-endian at fixed offsets, with one magic number at
 * the front and another in the last two bytes. Each parse refuses input that is short or carries
 * the wrong magic before it reads the fields back from the same offsets.
 */
#include "logging/log_records.h"

#include <algorithm>

#include "bytes/byte_order.h"

namespace base {

namespace {

constexpr std::uint16_t header_magic_front = 0x9686;
constexpr std::uint16_t header_magic_back = 0xB6A6;
constexpr std::uint16_t end_magic_front = 0x9888;
constexpr std::uint16_t end_magic_back = 0xB8A8;

using omra_zast::common::load_le;
using omra_zast::common::store_le;

}  // namespace

std::array<std::uint8_t, log_header_size> Log_header::to_bytes() const {
    std::array<std::uint8_t, log_header_size> bytes{};
    // Header layout: front magic at 0, one-byte flags at 2 and 3, created at 4, version at 12, key
    // index at 16, the 64 key bytes from 20 up to 84, and back magic at 148; bytes 8 to 11 and 84
    // to 147 stay zero.
    store_le<std::uint16_t>(&bytes[0], header_magic_front);
    bytes[2] = encrypt ? 1 : 0;
    bytes[3] = compress ? 1 : 0;
    store_le<std::uint32_t>(&bytes[4], created);
    store_le<std::uint32_t>(&bytes[12], version);
    store_le<std::uint32_t>(&bytes[16], key_index);
    std::copy(writer_public_key.begin(), writer_public_key.end(), &bytes[20]);
    store_le<std::uint16_t>(&bytes[148], header_magic_back);
    return bytes;
}

std::optional<Log_header> Log_header::parse(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < log_header_size || load_le<std::uint16_t>(&bytes[0]) != header_magic_front ||
        load_le<std::uint16_t>(&bytes[148]) != header_magic_back)
        return std::nullopt;
    Log_header header;
    header.encrypt = bytes[2] != 0;
    header.compress = bytes[3] != 0;
    header.created = load_le<std::uint32_t>(&bytes[4]);
    header.version = load_le<std::uint32_t>(&bytes[12]);
    header.key_index = load_le<std::uint32_t>(&bytes[16]);
    // Copies exactly 64 key bytes from offset 20; the size check above guarantees that all 150
    // bytes exist.
    std::copy_n(&bytes[20], header.writer_public_key.size(), header.writer_public_key.begin());
    return header;
}

std::array<std::uint8_t, log_end_size> Log_end::to_bytes() const {
    std::array<std::uint8_t, log_end_size> bytes{};
    // End layout: front magic at 0, created at 2, back magic at 10, with bytes 6 to 9 left zero.
    store_le<std::uint16_t>(&bytes[0], end_magic_front);
    store_le<std::uint32_t>(&bytes[2], created);
    store_le<std::uint16_t>(&bytes[10], end_magic_back);
    return bytes;
}

std::optional<Log_end> Log_end::parse(std::span<const std::uint8_t> bytes) {
    // Besides both magic numbers, the four bytes at 6 must be zero, so a 12-byte run with the
    // right magics but nonzero padding is refused.
    if (bytes.size() < log_end_size || load_le<std::uint16_t>(&bytes[0]) != end_magic_front ||
        load_le<std::uint32_t>(&bytes[6]) != 0 ||
        load_le<std::uint16_t>(&bytes[10]) != end_magic_back)
        return std::nullopt;
    return Log_end{load_le<std::uint32_t>(&bytes[2])};
}

}  // namespace base
