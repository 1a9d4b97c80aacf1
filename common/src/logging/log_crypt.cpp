/*
 * Implements LogCrypt. The constructor agrees a TEA key with the reader through a fresh key pair
 * and starts zlib; each process call then deflates one piece, enciphers whole blocks and keeps the
 * rest in carry_ for the next call. Compressed bytes are counted in segment_count_, and past
 * segment_limit the segment is closed with an end record and a repeated header, and the compressor
 * is reset.
 */
#include "logging/log_crypt.h"

#include <zlib.h>

#include <chrono>

#include "logging/ec_key.h"
#include "logging/log_clock.h"

namespace base::log_crypt {

namespace {

constexpr std::size_t deflate_chunk = 128;

}  // namespace

void LogCrypt::End_deflate::operator()(z_stream_s* stream) const {
    deflateEnd(stream);
    delete stream;
}

LogCrypt::LogCrypt(bool encrypt, bool compress, int key_index, const Public_key_bytes& peer_key)
    : encrypt_(encrypt), compress_(compress) {
    header_.encrypt = encrypt;
    header_.compress = compress;
    // Seconds since the epoch, truncated to 32 bits; the end record repeats this value.
    header_.created =
        static_cast<std::uint32_t>(std::chrono::system_clock::to_time_t(log_clock_now()));
    header_.key_index = static_cast<std::uint32_t>(key_index);
    // ready_ stays false on either failure, so process then appends nothing.
    if (encrypt && !agree_stream_key(peer_key))
        return;
    if (compress && !start_deflate())
        return;
    ready_ = true;
}

LogCrypt::~LogCrypt() = default;

bool LogCrypt::agree_stream_key(const Public_key_bytes& peer_key) {
    const auto peer = Ec_key::from_public_bytes(peer_key);
    // A new key pair for each LogCrypt; its public half goes into the header so the reader can
    // agree the same secret with its private key.
    const auto own = Ec_key::generate();
    if (!peer || !own)
        return false;
    const auto secret = own->derive_shared_secret(*peer);
    const auto own_public = own->public_bytes();
    if (!secret || !own_public)
        return false;
    key_ = tea_key_from(*secret);
    header_.writer_public_key = *own_public;
    return true;
}

bool LogCrypt::start_deflate() {
    auto stream = std::make_unique<z_stream_s>();
    // Until the init succeeds the stream belongs to a unique_ptr with the plain deleter, so a
    // failed init never reaches deflateEnd.
    if (deflateInit(stream.get(), Z_DEFAULT_COMPRESSION) != Z_OK)
        return false;
    deflate_.reset(stream.release());
    return true;
}

void LogCrypt::process(std::string_view text, bool final, std::vector<std::uint8_t>& out) {
    if (!ready_)
        return;
    // Taken before the carry is inserted, so the carried bytes are enciphered together with the
    // new ones, starting on a block boundary.
    const std::size_t start = out.size();
    if (encrypt_) {
        out.insert(out.end(), carry_.begin(), carry_.end());
        carry_.clear();
    }
    if (compress_)
        deflate_into(text, out);
    else
        out.insert(out.end(), text.begin(), text.end());
    // Only deflate_into grows segment_count_, so without compression a segment never closes and
    // the null deflate_ is never reset.
    const bool segment_full = segment_count_ > segment_limit;
    if (encrypt_)
        encipher_from(start, final || segment_full, out);
    // The closing piece was padded above, so no carry crosses into the new segment.
    if (segment_full)
        restart_segment(out);
}

void LogCrypt::deflate_into(std::string_view text, std::vector<std::uint8_t>& out) {
    z_stream_s& stream = *deflate_;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    const std::size_t start = out.size();
    do {
        const std::size_t used = out.size();
        out.resize(used + deflate_chunk);
        stream.next_out = out.data() + used;
        stream.avail_out = deflate_chunk;
        deflate(&stream, Z_SYNC_FLUSH);
        // Shrinks to what zlib wrote; a chunk filled to the end means more output may be pending,
        // so another round runs: 300 bytes of output arrive as 128, 128 and 44.
        out.resize(used + deflate_chunk - stream.avail_out);
    } while (stream.avail_out == 0);
    segment_count_ += static_cast<std::uint32_t>(out.size() - start);
}

void LogCrypt::encipher_from(std::size_t start, bool pad, std::vector<std::uint8_t>& out) {
    const std::size_t tail = (out.size() - start) % tea_block_size;
    if (pad) {
        // Zero padding up to a whole block: 13 new bytes have a tail of 5 and get 3 zeros, while
        // 16 bytes get none.
        out.resize(out.size() + (tea_block_size - tail) % tea_block_size, 0);
    } else {
        // Without padding, the tail of under 8 bytes moves to carry_ and is left out of this
        // call's output.
        carry_.assign(out.end() - static_cast<std::ptrdiff_t>(tail), out.end());
        out.resize(out.size() - tail);
    }
    tea16_encipher_blocks(std::span(out).subspan(start), key_);
}

void LogCrypt::append_padded_carry(std::vector<std::uint8_t>& out) const {
    if (carry_.empty())
        return;
    const std::size_t start = out.size();
    out.insert(out.end(), carry_.begin(), carry_.end());
    // carry_ holds fewer than 8 bytes, so this pads it to exactly one block; carry_ itself is
    // untouched, and a later piece still starts with it.
    out.resize(start + tea_block_size, 0);
    tea16_encipher(std::span<std::uint8_t, tea_block_size>(out.data() + start, tea_block_size),
                   key_);
}

void LogCrypt::restart_segment(std::vector<std::uint8_t>& out) {
    segment_count_ = 0;
    const auto end = end_record().to_bytes();
    const auto header = header_.to_bytes();
    // Appended after encipherment, so the end record and the new header are stored unenciphered;
    // the reset makes the new segment's deflate stream begin fresh.
    out.insert(out.end(), end.begin(), end.end());
    out.insert(out.end(), header.begin(), header.end());
    deflateReset(deflate_.get());
}

}  // namespace base::log_crypt
