#pragma once

// Reads a text log as its bytes arrive: segment header, enciphered blocks of one deflate
// stream, end record, and again. A line is given out once the sync flush that ends it has
// been decoded, so a file cut anywhere gives every whole line before the cut and nothing of
// the line that was cut.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "decoder_handlers.h"
#include "logging/ec_key.h"
#include "logging/log_records.h"
#include "logging/tea.h"

struct z_stream_s;

namespace log_reader {

class Text_log_decoder {
public:
    // private_key may be null for a log that is not enciphered.
    Text_log_decoder(const base::Ec_key* private_key, Decoder_handlers handlers);
    // A copy in the same state that gives out to other handlers.
    Text_log_decoder(const Text_log_decoder& other, Decoder_handlers handlers);
    ~Text_log_decoder();
    Text_log_decoder& operator=(const Text_log_decoder&) = delete;

    void feed(std::span<const std::uint8_t> bytes);
    // The file ends here: reports a file that stops inside a segment.
    void finish();

    // A log still being written ends with a block that its writer overwrites with the next
    // line, so the last bytes are kept unread until more follow. Feeding again from
    // unread_offset() gives them in their latest form; read_tail() reads them as they are.
    std::uint64_t unread_offset() const { return input_offset_; }
    void replace_unread(std::span<const std::uint8_t> bytes);
    void read_tail();
    // The bytes so far end with an end record: the writer closed the log.
    bool closed() const;
    // Reading stopped for good (not a log, no key, wrong key).
    bool stopped() const { return state_ == State::stopped; }

private:
    enum class State { header, segment, stopped };
    struct End_inflate {
        void operator()(z_stream_s* stream) const;
    };

    bool read_header();
    bool begin_segment(const base::Log_header& header);
    bool skip_to_next_header();
    bool read_segment();
    bool is_end_record_at(std::size_t at) const;
    bool is_end_record_start_at(std::size_t at) const;
    void take_data(std::size_t size);
    void consume_input(std::size_t size);
    void inflate_plain();
    bool at_sync_point() const;
    void commit_piece();
    bool only_padding_since_commit() const;
    void break_segment();
    void report_undecodable(std::uint64_t offset);
    void end_segment();
    void emit_plain_text();
    void report(Log_problem::Kind kind, std::uint64_t offset, std::string message);

    const base::Ec_key* private_key_;
    Decoder_handlers handlers_;
    State state_ = State::header;
    std::vector<std::uint8_t> input_;  // bytes not read yet
    std::uint64_t input_offset_ = 0;   // file offset of input_[0]
    int segments_ = 0;
    bool closed_ = false;
    bool searching_header_ = false;

    // The segment being read.
    base::Log_header header_;
    std::array<std::uint8_t, base::log_end_size> end_record_{};  // the one that closes it
    std::optional<base::Tea_key> key_;
    std::unique_ptr<z_stream_s, End_inflate> inflate_;
    std::uint64_t data_offset_ = 0;    // file offset of the segment's first block
    std::vector<std::uint8_t> plain_;  // deciphered data not yet given out
    std::uint64_t plain_offset_ = 0;   // file offset of plain_[0]
    std::size_t committed_ = 0;        // plain_ up to here ended a piece
    std::size_t consumed_ = 0;         // plain_ up to here went through inflate
    std::string piece_;                // inflated text of the piece being decoded
    std::string plain_text_;           // a segment that is not compressed
    bool any_piece_ = false;
    std::optional<std::uint64_t> broken_at_;
    bool broken_reported_ = false;
};

}  // namespace log_reader
