#pragma once

// TEA with 16 iterations (half the usual count) on independent 8-byte blocks: the cipher of
// the log files. Both halves of a block and the four key words are little-endian.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace base {

constexpr std::size_t tea_block_size = 8;

using Tea_key = std::array<std::uint32_t, 4>;

// The first 16 bytes of a stream key as four little-endian words.
Tea_key tea_key_from(std::span<const std::uint8_t> stream_key);

void tea16_encipher(std::span<std::uint8_t, tea_block_size> block, const Tea_key& key);
void tea16_decipher(std::span<std::uint8_t, tea_block_size> block, const Tea_key& key);

// Every whole block of `blocks`, as tea16_encipher would do them one by one, but several at
// a time: the text log enciphers each line on the writing thread.
void tea16_encipher_blocks(std::span<std::uint8_t> blocks, const Tea_key& key);

// The same 16 iterations on a block's two words, for callers whose blocks are laid out in
// another byte order.
void tea16_encipher_words(std::uint32_t& v0, std::uint32_t& v1, const Tea_key& key);
void tea16_decipher_words(std::uint32_t& v0, std::uint32_t& v1, const Tea_key& key);

}  // namespace base
