#pragma once

// Fixed-width integers stored in byte buffers in a stated byte order, whatever the machine's:
// the file and wire formats of the helper fix the order of every field.

#include <concepts>
#include <cstddef>
#include <type_traits>

namespace omra_zast::common {

template <typename Byte>
concept Byte_type = sizeof(Byte) == 1 &&
                    (std::is_integral_v<Byte> || std::is_same_v<Byte, std::byte>);

template <std::integral Word, Byte_type Byte>
void store_le(Byte* at, Word value) {
    const auto bits = static_cast<std::make_unsigned_t<Word>>(value);
    for (std::size_t i = 0; i < sizeof(Word); ++i)
        at[i] = static_cast<Byte>((bits >> (8 * i)) & 0xFF);
}

template <std::integral Word, Byte_type Byte>
Word load_le(const Byte* at) {
    std::make_unsigned_t<Word> bits = 0;
    for (std::size_t i = 0; i < sizeof(Word); ++i)
        bits |= static_cast<std::make_unsigned_t<Word>>(static_cast<unsigned char>(at[i]))
                << (8 * i);
    return static_cast<Word>(bits);
}

template <std::integral Word, Byte_type Byte>
void store_be(Byte* at, Word value) {
    const auto bits = static_cast<std::make_unsigned_t<Word>>(value);
    for (std::size_t i = 0; i < sizeof(Word); ++i)
        at[sizeof(Word) - 1 - i] = static_cast<Byte>((bits >> (8 * i)) & 0xFF);
}

template <std::integral Word, Byte_type Byte>
Word load_be(const Byte* at) {
    std::make_unsigned_t<Word> bits = 0;
    for (std::size_t i = 0; i < sizeof(Word); ++i)
        bits =
            static_cast<std::make_unsigned_t<Word>>(bits << 8) | static_cast<unsigned char>(at[i]);
    return static_cast<Word>(bits);
}

}  // namespace omra_zast::common
