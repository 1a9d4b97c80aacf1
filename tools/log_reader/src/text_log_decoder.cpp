/*
 * Decodes a text log as its bytes arrive. feed appends bytes to input_, and its loop alternates
 * read_header and read_segment while either one can go on. take_data deciphers a segment's data,
 * up to that segment's own end record, into plain_. An uncompressed segment's data is gathered as
 * plain_text_. A compressed one goes through inflate_plain, which cuts pieces at sync-flush points
 * and passes each piece to the entry handler. Deciphering keeps sizes, so positions in plain_ map
 * one to one onto file offsets, and every problem is reported at a file position. finish, or
 * read_tail for a file still being written, handles the bytes the scan holds back.
 */
#include "text_log_decoder.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <array>

#include "segment_key.h"

namespace log_reader {

namespace {

using base::log_end_size;
using base::log_header_size;
using base::tea_block_size;

// The four bytes that end a zlib sync flush; a piece is cut only after them.
constexpr std::array<std::uint8_t, 4> sync_flush_tail = {0x00, 0x00, 0xFF, 0xFF};
constexpr std::size_t inflate_chunk = 16384;
// zlib's data_type has this bit set when inflate with Z_BLOCK stopped right after a block ended.
// Its low three bits count the unused bits of the last input byte.
constexpr int inflate_at_block_boundary = 128;
constexpr int inflate_unused_bits = 7;
// A piece is one line. Deflate lets a few bytes stand for a thousand times as many, so a
// crafted piece could ask for memory out of all proportion to the file; no line the helper
// writes comes near this.
constexpr std::size_t max_piece_size = std::size_t{64} << 20;

// File offset of the block that holds offset, with blocks counted from origin. For example, with
// 8-byte blocks, origin 100 and offset 141 give 140.
std::uint64_t round_down_to_block(std::uint64_t offset, std::uint64_t origin) {
    return origin + (offset - origin) / tea_block_size * tea_block_size;
}

}  // namespace

// Deleter for inflate_: it frees zlib's internal state and then the stream itself.
void Text_log_decoder::End_inflate::operator()(z_stream_s* stream) const {
    inflateEnd(stream);
    delete stream;
}

// If inflateInit fails, inflate_ stays null, and begin_segment stops at the first compressed
// segment.
Text_log_decoder::Text_log_decoder(const base::Ec_key* private_key, Decoder_handlers handlers)
    : private_key_(private_key), handlers_(std::move(handlers)) {
    auto stream = std::make_unique<z_stream_s>();
    if (inflateInit(stream.get()) == Z_OK)
        inflate_.reset(stream.release());
}

Text_log_decoder::Text_log_decoder(const Text_log_decoder& other, Decoder_handlers handlers)
    : private_key_(other.private_key_),
      handlers_(std::move(handlers)),
      state_(other.state_),
      input_(other.input_),
      input_offset_(other.input_offset_),
      segments_(other.segments_),
      closed_(other.closed_),
      searching_header_(other.searching_header_),
      header_(other.header_),
      end_record_(other.end_record_),
      key_(other.key_),
      data_offset_(other.data_offset_),
      plain_(other.plain_),
      plain_offset_(other.plain_offset_),
      committed_(other.committed_),
      consumed_(other.consumed_),
      piece_(other.piece_),
      plain_text_(other.plain_text_),
      any_piece_(other.any_piece_),
      broken_at_(other.broken_at_),
      broken_reported_(other.broken_reported_) {
    // inflateCopy clones the zlib state, window included. next_in is set anew in each
    // inflate_plain call, so the copy reads only its own plain_. If there is no stream to copy, or
    // the copy fails, the new decoder starts stopped.
    auto stream = std::make_unique<z_stream_s>();
    if (other.inflate_ && inflateCopy(stream.get(), other.inflate_.get()) == Z_OK)
        inflate_.reset(stream.release());
    else
        state_ = State::stopped;
}

Text_log_decoder::~Text_log_decoder() = default;

// Bytes fed after the decoder stopped are dropped. Each pass runs the step for the current state,
// and the loop ends when a step returns false, either because it needs more bytes or because
// reading stopped.
void Text_log_decoder::feed(std::span<const std::uint8_t> bytes) {
    if (state_ == State::stopped)
        return;
    input_.insert(input_.end(), bytes.begin(), bytes.end());
    for (bool progress = true; progress;) {
        if (state_ == State::header)
            progress = read_header();
        else if (state_ == State::segment)
            progress = read_segment();
        else
            progress = false;
    }
}

// True only between segments: an end record was consumed and no byte has come after it.
bool Text_log_decoder::closed() const {
    return closed_ && input_.empty() && state_ == State::header;
}

// Waits for a whole header. A bad header before any segment means the file is not a log. Later,
// the damage is reported once and the decoder scans forward for the next header.
bool Text_log_decoder::read_header() {
    if (searching_header_)
        return skip_to_next_header();
    if (input_.size() < log_header_size)
        return false;
    const auto header = base::Log_header::parse(input_);
    if (!header) {
        if (segments_ == 0) {
            report(Log_problem::Kind::not_a_log, input_offset_,
                   "not a log file: it does not begin with a log header");
            state_ = State::stopped;
            return false;
        }
        report(Log_problem::Kind::damaged, input_offset_,
               "no segment header where one must be; looking for the next segment");
        searching_header_ = true;
        return skip_to_next_header();
    }
    consume_input(log_header_size);
    return begin_segment(*header);
}

bool Text_log_decoder::skip_to_next_header() {
    // The scan starts at 1 because offset 0 already failed to parse; a successful header parse
    // alone counts as a match.
    for (std::size_t at = 1; at + log_header_size <= input_.size(); ++at) {
        if (base::Log_header::parse(std::span(input_).subspan(at))) {
            consume_input(at);
            searching_header_ = false;
            return true;
        }
    }
    // Keeps the last log_header_size - 1 bytes, which may be the start of a header cut off at the
    // end of the chunk; earlier bytes are dropped unread.
    const std::size_t keep = std::min(input_.size(), log_header_size - 1);
    consume_input(input_.size() - keep);
    return false;
}

bool Text_log_decoder::begin_segment(const base::Log_header& header) {
    closed_ = false;
    header_ = header;
    // The end record is built from the header's created value, so only the record that closes this
    // segment matches.
    end_record_ = base::Log_end{header.created}.to_bytes();
    ++segments_;
    if (header.encrypt) {
        if (private_key_ == nullptr) {
            report(Log_problem::Kind::needs_key, input_offset_,
                   "the log is enciphered: give the private key of its reader");
            state_ = State::stopped;
            return false;
        }
        key_ = segment_key(header, *private_key_);
        if (!key_) {
            // The header was already consumed, so its start lies log_header_size bytes back.
            report(Log_problem::Kind::damaged, input_offset_ - log_header_size,
                   "the segment header holds no usable writer key");
            state_ = State::stopped;
            return false;
        }
    }
    // Each segment is its own deflate stream, so zlib is reset for it. A missing or failing stream
    // stops reading.
    if (header.compress && (!inflate_ || inflateReset(inflate_.get()) != Z_OK)) {
        state_ = State::stopped;
        return false;
    }
    // Data starts right after the header. The per-segment buffers and the broken state all start
    // over.
    data_offset_ = plain_offset_ = input_offset_;
    plain_.clear();
    committed_ = consumed_ = 0;
    piece_.clear();
    plain_text_.clear();
    any_piece_ = false;
    broken_at_.reset();
    broken_reported_ = false;
    state_ = State::segment;
    return true;
}

bool Text_log_decoder::read_segment() {
    // Data runs up to the end record; while it is not in sight, the last bytes may still be
    // its beginning.
    const std::size_t step = header_.encrypt ? tea_block_size : 1;
    // Enciphered data comes in whole blocks, so the end record is sought only on block boundaries.
    // The scan stops at the end record, or when fewer than log_end_size bytes remain; those bytes
    // are held back because they may begin the end record. For example, with 10 bytes buffered, a
    // step of 1 and a 4-byte record, positions 0 to 6 are tried, and without a match 7 bytes are
    // taken and 3 kept.
    std::size_t at = 0;
    while (at + log_end_size <= input_.size() && !is_end_record_at(at))
        at += step;
    const bool end_found = at + log_end_size <= input_.size();
    // Data before the end record is taken first, then the record itself is consumed.
    take_data(at);
    if (state_ == State::stopped || !end_found)
        return false;
    consume_input(log_end_size);
    end_segment();
    if (state_ == State::stopped)
        return false;
    closed_ = true;
    state_ = State::header;
    return true;
}

bool Text_log_decoder::is_end_record_at(std::size_t at) const {
    return input_.size() >= at + end_record_.size() &&
           std::equal(end_record_.begin(), end_record_.end(),
                      input_.begin() + static_cast<long>(at));
}

bool Text_log_decoder::is_end_record_start_at(std::size_t at) const {
    // True when the bytes from at to the end match the start of the end record, or the whole
    // record when enough bytes follow.
    const std::size_t left = std::min(end_record_.size(), input_.size() - at);
    return std::equal(input_.begin() + static_cast<long>(at), input_.end(), end_record_.begin(),
                      end_record_.begin() + static_cast<long>(left));
}

void Text_log_decoder::take_data(std::size_t size) {
    if (size == 0)
        return;
    // Once damage has been reported, the rest of the segment's data is consumed without being
    // deciphered or decoded.
    if (!broken_reported_) {
        // Bytes before committed_ already ended a piece. Dropping them rebases consumed_ and keeps
        // plain_offset_ equal to the file offset of plain_[0].
        plain_.erase(plain_.begin(), plain_.begin() + static_cast<long>(committed_));
        plain_offset_ += committed_;
        consumed_ -= committed_;
        committed_ = 0;
        const std::size_t start = plain_.size();
        plain_.insert(plain_.end(), input_.begin(), input_.begin() + static_cast<long>(size));
        // Only the newly appended bytes are deciphered. Every take on an enciphered segment is
        // whole blocks, so they start and end on block boundaries.
        for (std::size_t at = start; at + tea_block_size <= plain_.size() && header_.encrypt;
             at += tea_block_size)
            base::tea16_decipher(
                std::span<std::uint8_t, tea_block_size>(plain_.data() + at, tea_block_size), *key_);
    }
    consume_input(size);
    // An uncompressed segment is gathered whole and split into entries only in end_segment or
    // read_tail.
    if (!header_.compress) {
        plain_text_.append(plain_.begin(), plain_.end());
        plain_offset_ += plain_.size();
        plain_.clear();
        return;
    }
    // After a break that so far lay in zeros only, each new take looks again. Once anything other
    // than padding follows the last commit, the break is reported.
    if (!broken_at_)
        inflate_plain();
    else if (!broken_reported_ && !only_padding_since_commit())
        report_undecodable(*broken_at_);
}

void Text_log_decoder::consume_input(std::size_t size) {
    input_.erase(input_.begin(), input_.begin() + static_cast<long>(size));
    input_offset_ += size;
}

// Z_BLOCK makes inflate return at each deflate block end, so at_sync_point can be checked between
// blocks. taken and produced are measured from what inflate left in avail_in and avail_out.
void Text_log_decoder::inflate_plain() {
    z_stream_s& stream = *inflate_;
    std::array<std::uint8_t, inflate_chunk> chunk;
    for (;;) {
        stream.next_in = plain_.data() + consumed_;
        stream.avail_in = static_cast<uInt>(plain_.size() - consumed_);
        stream.next_out = chunk.data();
        stream.avail_out = chunk.size();
        const int result = inflate(&stream, Z_BLOCK);
        const std::size_t taken = plain_.size() - consumed_ - stream.avail_in;
        const std::size_t produced = chunk.size() - stream.avail_out;
        consumed_ += taken;
        // The limit is checked before appending, so piece_ never grows past max_piece_size.
        if (piece_.size() + produced > max_piece_size) {
            break_segment();
            return;
        }
        piece_.append(reinterpret_cast<const char*>(chunk.data()), produced);
        // Z_BUF_ERROR only means no progress was possible with the input at hand; any other error
        // breaks the segment.
        if (result != Z_OK && result != Z_BUF_ERROR && result != Z_STREAM_END) {
            break_segment();
            return;
        }
        if (at_sync_point() || result == Z_STREAM_END)
            commit_piece();
        // Stops at the end of the stream, when a call made no progress, or when all input was used
        // and output room was left, which means inflate holds nothing more.
        if (result == Z_STREAM_END || (taken == 0 && produced == 0) ||
            (consumed_ == plain_.size() && stream.avail_out != 0))
            return;
    }
}

// A sync flush ends here only if inflate stopped at a block end on a byte boundary and the last
// four bytes consumed are 00 00 FF FF. Requiring those four bytes after committed_ keeps the index
// inside the uncommitted bytes and keeps one flush from committing twice.
bool Text_log_decoder::at_sync_point() const {
    const int state = inflate_->data_type;
    return (state & inflate_at_block_boundary) != 0 && (state & inflate_unused_bits) == 0 &&
           consumed_ - committed_ >= sync_flush_tail.size() &&
           std::equal(sync_flush_tail.begin(), sync_flush_tail.end(),
                      plain_.begin() + static_cast<long>(consumed_ - sync_flush_tail.size()));
}

void Text_log_decoder::commit_piece() {
    // committed_ moves even for an empty piece, so the flush bytes are dropped at the next take.
    committed_ = consumed_;
    if (piece_.empty())
        return;
    any_piece_ = true;
    handlers_.entry(make_entry(piece_));
    piece_.clear();
}

// The zeros that fill the last block of a segment, or the block written after the last
// line of a log still being written.
bool Text_log_decoder::only_padding_since_commit() const {
    // Also true when nothing follows the last commit.
    return plain_.size() - committed_ < tea_block_size &&
           std::all_of(plain_.begin() + static_cast<long>(committed_), plain_.end(),
                       [](std::uint8_t byte) { return byte == 0; });
}

void Text_log_decoder::break_segment() {
    // plain_offset_ + consumed_ is the file offset where inflate failed, and the report names the
    // start of that block within the segment.
    broken_at_ = round_down_to_block(plain_offset_ + consumed_, data_offset_);
    // A break inside trailing zeros stays silent for now; take_data and end_segment check it again
    // later.
    if (!only_padding_since_commit())
        report_undecodable(*broken_at_);
}

void Text_log_decoder::report_undecodable(std::uint64_t offset) {
    broken_reported_ = true;
    piece_.clear();
    // A failure in the first segment of an enciphered log, before any line was decoded, is
    // reported as a wrong key and stops reading. Anywhere else the segment counts as damaged, and
    // broken_reported_ makes take_data skip its remaining data.
    if (segments_ == 1 && !any_piece_ && header_.encrypt) {
        report(Log_problem::Kind::wrong_key, offset,
               fmt::format("the log does not decipher with this key (it was written for peer "
                           "key {})",
                           header_.key_index));
        state_ = State::stopped;
        return;
    }
    report(Log_problem::Kind::damaged, offset, "damaged data: the rest of this segment is skipped");
}

void Text_log_decoder::end_segment() {
    if (!header_.compress) {
        emit_plain_text();
        return;
    }
    // Bytes after the last commit that are not padding mean the segment closed inside a line. The
    // reported offset is the break if there was one, otherwise the first uncommitted byte.
    if (!broken_reported_ && !only_padding_since_commit())
        report_undecodable(broken_at_.value_or(plain_offset_ + committed_));
}

void Text_log_decoder::emit_plain_text() {
    for (auto& entry : split_entries(plain_text_))
        handlers_.entry(std::move(entry));
    plain_text_.clear();
}

// Reads the held-back bytes as they stand, keeping back only a trailing run that could begin the
// end record. Compressed text after the last sync flush stays in piece_ and is not given out.
void Text_log_decoder::read_tail() {
    if (state_ != State::segment)
        return;
    const std::size_t step = header_.encrypt ? tea_block_size : 1;
    std::size_t data_size = 0;
    while (data_size + step <= input_.size() && !is_end_record_start_at(data_size))
        data_size += step;
    take_data(data_size);
    if (state_ == State::segment && !header_.compress)
        emit_plain_text();
}

// The bytes must start at unread_offset(): input_offset_ is left as it is, so they take the place
// of input_.
void Text_log_decoder::replace_unread(std::span<const std::uint8_t> bytes) {
    input_.clear();
    feed(bytes);
}

void Text_log_decoder::finish() {
    if (state_ == State::stopped)
        return;
    // Between segments, no segment at all means the file was too short. Leftover bytes mean a
    // header was cut off, unless they are remnants of a header search.
    if (state_ == State::header) {
        if (segments_ == 0)
            report(Log_problem::Kind::not_a_log, input_offset_,
                   "not a log file: too short for a log header");
        else if (!input_.empty() && !searching_header_)
            report(Log_problem::Kind::ends_early, input_offset_,
                   "the file ends inside a segment header");
        return;
    }
    // Inside a segment, the held-back bytes are read first, then the early end is reported at the
    // file's end. Stopping makes any later finish do nothing.
    read_tail();
    if (state_ == State::stopped)
        return;
    report(Log_problem::Kind::ends_early, input_offset_ + input_.size(),
           "the file ends early: the log was not closed; every whole line before its end is "
           "shown");
    state_ = State::stopped;
}

void Text_log_decoder::report(Log_problem::Kind kind, std::uint64_t offset, std::string message) {
    handlers_.problem(Log_problem{kind, offset, std::move(message)});
}

}  // namespace log_reader
