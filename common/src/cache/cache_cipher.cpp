/*
 * Enciphers and deciphers cache blobs with 16-round TEA on big-endian word pairs in a two-sided
 * chaining mode. Enciphering first wraps the data in a frame: a random head whose first byte
 * carries the pad length in its low three bits, then the data, then seven zero bytes, sized to a
 * multiple of 8. Each block is XORed with the previous cipher block, enciphered, then XORed with
 * the previous pre-cipher block. Deciphering undoes this in the same block order, then reads the
 * pad from the first byte and checks the zero trailer before cutting out the data.
 */
#include "cache/cache_cipher.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "bytes/byte_order.h"
#include "platform/random_bytes.h"

namespace omra_zast::common {

namespace {

constexpr std::size_t key_text_size = 16;
constexpr std::size_t block_size = base::tea_block_size;
// The frame around the data: the pad length byte, 2 random bytes, 7 zero bytes.
constexpr std::size_t frame_overhead = 10;
constexpr std::size_t trailer_size = 7;
constexpr std::uint8_t pad_mask = 0x07;

struct Block {
    std::uint32_t v0 = 0;
    std::uint32_t v1 = 0;

    static Block load(const char* at) {
        return {load_be<std::uint32_t>(at), load_be<std::uint32_t>(at + 4)};
    }
    void store(char* at) const {
        store_be(at, v0);
        store_be(at + 4, v1);
    }
    Block operator^(const Block& other) const { return {v0 ^ other.v0, v1 ^ other.v1}; }
};

Block encipher_block(Block block, const base::Tea_key& key) {
    base::tea16_encipher_words(block.v0, block.v1, key);
    return block;
}

Block decipher_block(Block block, const base::Tea_key& key) {
    base::tea16_decipher_words(block.v0, block.v1, key);
    return block;
}

// The random head (pad length byte, pad bytes, 2 bytes), the data and the zero trailer, a
// multiple of 8 bytes long.
std::optional<std::string> build_frame(std::string_view data) {
    // Pads the 10-byte overhead plus the data up to a multiple of 8: 5 bytes give (8 - 15 % 8) % 8
    // = 1, for a 16-byte frame; empty data gives pad 6, also 16 bytes. The pad is always 0 to 7.
    const std::size_t pad = (block_size - (data.size() + frame_overhead) % block_size) % block_size;
    const std::size_t head_size = 1 + pad + 2;
    // Sized for the largest head; only the first head_size bytes are filled with random bytes and
    // copied.
    std::array<std::uint8_t, 1 + block_size + 2> head{};
    if (!platform::random_bytes(std::span(head.data(), head_size)))
        return std::nullopt;
    // The upper five bits stay random; the pad, at most 7, fits in the mask.
    head[0] = static_cast<std::uint8_t>((head[0] & ~pad_mask) | pad);
    std::string frame(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(head_size));
    frame.append(data);
    frame.append(trailer_size, '\0');
    return frame;
}

}  // namespace

std::optional<base::Tea_key> cache_key_from(std::string_view key_text) {
    if (key_text.size() < key_text_size)
        return std::nullopt;
    // Only the first 16 bytes are used; any longer text is ignored.
    return base::Tea_key{load_be<std::uint32_t>(&key_text[0]), load_be<std::uint32_t>(&key_text[4]),
                         load_be<std::uint32_t>(&key_text[8]),
                         load_be<std::uint32_t>(&key_text[12])};
}

std::optional<std::string> encipher_cache_blob(std::string_view data, const base::Tea_key& key) {
    std::optional<std::string> frame = build_frame(data);
    if (!frame)
        return std::nullopt;
    // Both chain values start at zero, so the first block is enciphered without mixing.
    Block previous_cipher;
    Block previous_mixed;
    for (std::size_t at = 0; at < frame->size(); at += block_size) {
        const Block mixed = Block::load(&(*frame)[at]) ^ previous_cipher;
        const Block cipher = encipher_block(mixed, key) ^ previous_mixed;
        cipher.store(&(*frame)[at]);
        previous_mixed = mixed;
        previous_cipher = cipher;
    }
    return frame;
}

std::optional<std::string> decipher_cache_blob(std::string_view cipher, const base::Tea_key& key) {
    // Even empty data makes a 16-byte frame, so anything shorter cannot be a frame.
    if (cipher.size() % block_size != 0 || cipher.size() < 2 * block_size)
        return std::nullopt;
    std::string frame(cipher.size(), '\0');
    Block previous_cipher;
    Block previous_mixed;
    for (std::size_t at = 0; at < cipher.size(); at += block_size) {
        const Block cipher_block = Block::load(&cipher[at]);
        // The exact reverse of enciphering: remove the post-XOR, decipher, then remove the XOR
        // with the previous cipher block.
        const Block mixed = decipher_block(cipher_block ^ previous_mixed, key);
        (mixed ^ previous_cipher).store(&frame[at]);
        previous_mixed = mixed;
        previous_cipher = cipher_block;
    }
    const std::size_t pad = static_cast<std::uint8_t>(frame[0]) & pad_mask;
    // The pad is taken from the deciphered first byte; with a wrong key it can claim more room
    // than the frame has.
    if (pad + frame_overhead > frame.size())
        return std::nullopt;
    const std::string_view trailer = std::string_view(frame).substr(frame.size() - trailer_size);
    if (std::any_of(trailer.begin(), trailer.end(), [](char byte) { return byte != '\0'; }))
        return std::nullopt;
    // The data starts after the pad-length byte, the pad and the 2 random bytes, and is the frame
    // minus pad and overhead.
    return frame.substr(1 + pad + 2, frame.size() - pad - frame_overhead);
}

}  // namespace omra_zast::common
