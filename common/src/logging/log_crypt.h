#pragma once

// Turns the pieces of text written to one log output into the bytes stored: deflated with a
// sync flush per piece (so a file stays readable up to its last whole piece) and enciphered
// in 8-byte TEA blocks with a stream key agreed with a reader's public key.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "logging/log_records.h"
#include "logging/tea.h"

struct z_stream_s;

namespace base::log_crypt {

// Compressed bytes after which a segment is closed and a new one begins.
constexpr std::uint32_t segment_limit = 10485760;

class LogCrypt {
public:
    // Agrees the stream key with peer_key and starts the compressor. When either fails the
    // object is never ready and produces nothing.
    LogCrypt(bool encrypt, bool compress, int key_index, const Public_key_bytes& peer_key);
    ~LogCrypt();
    LogCrypt(const LogCrypt&) = delete;
    LogCrypt& operator=(const LogCrypt&) = delete;

    bool ready() const { return ready_; }
    const Log_header& header() const { return header_; }
    Log_end end_record() const { return Log_end{header_.created}; }

    // Appends what one piece becomes. Unless the piece is final or closes a segment, the
    // bytes that do not fill a block wait in the carry-over for the next piece.
    void process(std::string_view text, bool final, std::vector<std::uint8_t>& out);

    // The carry-over padded with zeros and enciphered, as the final piece would end, without
    // consuming it: appended nothing when the carry-over is empty.
    void append_padded_carry(std::vector<std::uint8_t>& out) const;

private:
    struct End_deflate {
        void operator()(z_stream_s* stream) const;
    };

    bool agree_stream_key(const Public_key_bytes& peer_key);
    bool start_deflate();
    void deflate_into(std::string_view text, std::vector<std::uint8_t>& out);
    void encipher_from(std::size_t start, bool pad, std::vector<std::uint8_t>& out);
    void restart_segment(std::vector<std::uint8_t>& out);

    bool encrypt_;
    bool compress_;
    bool ready_ = false;
    Log_header header_;
    Tea_key key_{};
    std::vector<std::uint8_t> carry_;
    std::uint32_t segment_count_ = 0;
    std::unique_ptr<z_stream_s, End_deflate> deflate_;
};

}  // namespace base::log_crypt
