#include "logging/log_records.h"

#include <algorithm>

namespace base {

namespace {

constexpr std::uint16_t header_magic_front = 0x9686;
constexpr std::uint16_t header_magic_back = 0xB6A6;
constexpr std::uint16_t end_magic_front = 0x9888;
constexpr std::uint16_t end_magic_back = 0xB8A8;

template <typename Word>
void put_le(std::uint8_t* at, Word value) {
    for (std::size_t i = 0; i < sizeof(Word); ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

template <typename Word>
Word get_le(const std::uint8_t* at) {
    Word value = 0;
    for (std::size_t i = 0; i < sizeof(Word); ++i)
        value |= static_cast<Word>(at[i]) << (8 * i);
    return value;
}

}  // namespace

std::array<std::uint8_t, log_header_size> Log_header::to_bytes() const {
    std::array<std::uint8_t, log_header_size> bytes{};
    put_le<std::uint16_t>(&bytes[0], header_magic_front);
    bytes[2] = encrypt ? 1 : 0;
    bytes[3] = compress ? 1 : 0;
    put_le<std::uint32_t>(&bytes[4], created);
    put_le<std::uint32_t>(&bytes[12], version);
    put_le<std::uint32_t>(&bytes[16], key_index);
    std::copy(writer_public_key.begin(), writer_public_key.end(), &bytes[20]);
    put_le<std::uint16_t>(&bytes[148], header_magic_back);
    return bytes;
}

std::optional<Log_header> Log_header::parse(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < log_header_size || get_le<std::uint16_t>(&bytes[0]) != header_magic_front ||
        get_le<std::uint16_t>(&bytes[148]) != header_magic_back)
        return std::nullopt;
    Log_header header;
    header.encrypt = bytes[2] != 0;
    header.compress = bytes[3] != 0;
    header.created = get_le<std::uint32_t>(&bytes[4]);
    header.version = get_le<std::uint32_t>(&bytes[12]);
    header.key_index = get_le<std::uint32_t>(&bytes[16]);
    std::copy_n(&bytes[20], header.writer_public_key.size(), header.writer_public_key.begin());
    return header;
}

std::array<std::uint8_t, log_end_size> Log_end::to_bytes() const {
    std::array<std::uint8_t, log_end_size> bytes{};
    put_le<std::uint16_t>(&bytes[0], end_magic_front);
    put_le<std::uint32_t>(&bytes[2], created);
    put_le<std::uint16_t>(&bytes[10], end_magic_back);
    return bytes;
}

std::optional<Log_end> Log_end::parse(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < log_end_size || get_le<std::uint16_t>(&bytes[0]) != end_magic_front ||
        get_le<std::uint32_t>(&bytes[6]) != 0 ||
        get_le<std::uint16_t>(&bytes[10]) != end_magic_back)
        return std::nullopt;
    return Log_end{get_le<std::uint32_t>(&bytes[2])};
}

}  // namespace base
