/*
 * Enciphers and deciphers 8-byte blocks with 16 iterations of the TEA round, taking both block
 * halves and the key words as little-endian. The block functions load the two words, run the word
 * routines and store the words back in place. The batch routine runs the rounds of four blocks
 * side by side, then passes any remaining whole blocks to tea16_encipher. Deciphering undoes the
 * rounds in reverse order, starting from the sum that enciphering ends with.
 */
#include "logging/tea.h"

#include "bytes/byte_order.h"

namespace base {

namespace {

constexpr std::uint32_t delta = 0x9E3779B9;
constexpr int iterations = 16;

using omra_zast::common::load_le;
using omra_zast::common::store_le;

std::uint32_t mix(std::uint32_t v, std::uint32_t sum, std::uint32_t ka, std::uint32_t kb) {
    // Each half-round adds this value, computed from the other word, with every operation wrapping
    // modulo 2^32; the shifts by 4 and 5 mix high and low bits into the result.
    return ((v << 4) + ka) ^ (v + sum) ^ ((v >> 5) + kb);
}

}  // namespace

// Precondition: stream_key holds at least 16 bytes; bytes 0-3 become key[0] and so on up to bytes
// 12-15 as key[3]. Any bytes beyond 16 are ignored.
Tea_key tea_key_from(std::span<const std::uint8_t> stream_key) {
    return {load_le<std::uint32_t>(&stream_key[0]), load_le<std::uint32_t>(&stream_key[4]),
            load_le<std::uint32_t>(&stream_key[8]), load_le<std::uint32_t>(&stream_key[12])};
}

void tea16_encipher_words(std::uint32_t& v0, std::uint32_t& v1, const Tea_key& key) {
    std::uint32_t sum = 0;
    for (int i = 0; i < iterations; ++i) {
        sum += delta;
        v0 += mix(v1, sum, key[0], key[1]);
        // This update reads the v0 just changed, so deciphering has to undo v1 before v0 in each
        // round.
        v1 += mix(v0, sum, key[2], key[3]);
    }
}

void tea16_decipher_words(std::uint32_t& v0, std::uint32_t& v1, const Tea_key& key) {
    // This is the sum after the last enciphering round (16 times delta, wrapping modulo 2^32), so
    // the rounds replay backwards with matching sums.
    std::uint32_t sum = delta * iterations;
    for (int i = 0; i < iterations; ++i) {
        v1 -= mix(v0, sum, key[2], key[3]);
        v0 -= mix(v1, sum, key[0], key[1]);
        sum -= delta;
    }
}

void tea16_encipher(std::span<std::uint8_t, tea_block_size> block, const Tea_key& key) {
    std::uint32_t v0 = load_le<std::uint32_t>(&block[0]);
    std::uint32_t v1 = load_le<std::uint32_t>(&block[4]);
    tea16_encipher_words(v0, v1, key);
    store_le(&block[0], v0);
    store_le(&block[4], v1);
}

void tea16_encipher_blocks(std::span<std::uint8_t> blocks, const Tea_key& key) {
    // Blocks are independent: four at a time keep the processor busy while each waits on its
    // own chain of rounds.
    constexpr std::size_t lanes = 4;
    // Trailing bytes after the last whole block are left as they are: 44 bytes give 5 blocks, one
    // group of four, then one single block, with the last 4 bytes untouched.
    const std::size_t count = blocks.size() / tea_block_size;
    std::size_t block = 0;
    for (; block + lanes <= count; block += lanes) {
        std::uint8_t* const at = blocks.data() + block * tea_block_size;
        std::array<std::uint32_t, lanes> v0;
        std::array<std::uint32_t, lanes> v1;
        for (std::size_t lane = 0; lane < lanes; ++lane) {
            v0[lane] = load_le<std::uint32_t>(at + lane * tea_block_size);
            v1[lane] = load_le<std::uint32_t>(at + lane * tea_block_size + 4);
        }
        std::uint32_t sum = 0;
        for (int i = 0; i < iterations; ++i) {
            sum += delta;
            // All lanes update v0 before any lane updates v1; the lanes share no data, so each
            // block gets exactly the per-block order of tea16_encipher_words.
            for (std::size_t lane = 0; lane < lanes; ++lane)
                v0[lane] += mix(v1[lane], sum, key[0], key[1]);
            for (std::size_t lane = 0; lane < lanes; ++lane)
                v1[lane] += mix(v0[lane], sum, key[2], key[3]);
        }
        for (std::size_t lane = 0; lane < lanes; ++lane) {
            store_le(at + lane * tea_block_size, v0[lane]);
            store_le(at + lane * tea_block_size + 4, v1[lane]);
        }
    }
    for (; block < count; ++block)
        tea16_encipher(std::span<std::uint8_t, tea_block_size>(
                           blocks.data() + block * tea_block_size, tea_block_size),
                       key);
}

void tea16_decipher(std::span<std::uint8_t, tea_block_size> block, const Tea_key& key) {
    std::uint32_t v0 = load_le<std::uint32_t>(&block[0]);
    std::uint32_t v1 = load_le<std::uint32_t>(&block[4]);
    tea16_decipher_words(v0, v1, key);
    store_le(&block[0], v0);
    store_le(&block[4], v1);
}

}  // namespace base
