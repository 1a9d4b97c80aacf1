/*
 * Reads one message at a time through the connection's Message_reader, and writes either straight
 * from the caller's bytes or through the outbox. Queued messages move from the outbox into
 * in_flight_, encoded when a codec is set, up to eight at a time. send_in_flight then hands their
 * records to the socket in one call. front_length_written_ marks a framed message whose length
 * record went out without its payload, so the next write begins with that payload. A failed or cut
 * write sets write_failed_ and drops everything held, after which nothing is written or queued.
 */
#include "pipe/pipe_connection.h"

#include <array>
#include <utility>

#include "logging/log.h"
#include "pipe/pipe_error.h"

namespace base {

namespace {

using platform::Wait_result;

// Passed as the codec's last argument, to tell a decode after a read from an encode before a
// write.
constexpr int codec_after_read = 0;
constexpr int codec_before_write = 1;
// Eight framed messages are the sixteen records one system call sends.
constexpr std::size_t messages_per_write = 8;

// Narrows sizes for the %u fields of log lines.
unsigned as_unsigned(std::size_t size) {
    return static_cast<unsigned>(size);
}

}  // namespace

// reader_ keeps a reference to socket_, which is declared before it, so it binds to the socket
// already moved in; declaring reader_ first would hand it an unconstructed socket.
Pipe_connection::Pipe_connection(platform::Local_socket socket,
                                 bool framed,
                                 Pipe_codec codec,
                                 std::size_t max_message_size,
                                 std::string_view log_name,
                                 Outbox queued)
    : socket_(std::move(socket)),
      framed_(framed),
      codec_(codec),
      log_name_(log_name),
      reader_(socket_, framed, max_message_size),
      outbox_(std::move(queued)) {}

Pipe_connection::Read Pipe_connection::read_message(std::string& message) {
    Message_reader::Outcome outcome = reader_.read();
    if (auto* end = std::get_if<Message_reader::Connection_end>(&outcome)) {
        return *end;
    }
    if (std::holds_alternative<Message_reader::Nothing_waiting>(outcome)) {
        return Message_reader::Nothing_waiting{};
    }
    const auto payload = std::get<std::span<const std::byte>>(outcome);
    const unsigned size = as_unsigned(payload.size());
    VLOG(trace, "recv size=%u", size);
    message.clear();
    // A record without bytes leaves message empty and still answers Message_taken, so the caller's
    // pass counts it.
    if (payload.empty()) {
        VLOG(error, "read error pkg_size:%u", size);
        return Message_taken{};
    }
    VLOG(trace, "sequence read read_seq:%u, pkg_size:%u", read_sequence_, size);
    ++read_sequence_;
    const char* bytes = reinterpret_cast<const char*>(payload.data());
    if (codec_) {
        codec_(message, bytes, payload.size(), codec_after_read);
    } else {
        message.assign(bytes, payload.size());
    }
    return Message_taken{};
}

Pipe_connection::Send Pipe_connection::send(std::string_view message,
                                            std::string* owned,
                                            bool urgent) {
    // Makes the string to queue: moved out of `owned` when one is given, else copied from
    // `message`; each path calls this at most once.
    const auto take = [&] { return owned != nullptr ? std::move(*owned) : std::string(message); };
    // Anything already waiting must go first, and a direct write here would overtake it.
    bool waiting_for_room = wants_to_write();
    // write_now sends raw bytes, so a codec forces the queued path, where take_into_flight
    // encodes.
    if (!waiting_for_room && !codec_ && !write_failed_) {
        switch (write_now(message)) {
            case Direct_write::whole:
                return Send::done;
            case Direct_write::failed:
                return Send::write_failed;
            case Direct_write::length_only:
                // Its payload goes next, before anything queued meanwhile.
                in_flight_.push_back(take());
                front_length_written_ = true;
                return Send::done;
            case Direct_write::none:
                // The socket is full: the message is queued, and with waiting_for_room now set, no
                // flush is tried.
                waiting_for_room = true;
                break;
        }
    }
    // queue also refuses after a failed write, so that case answers outbox_full here.
    if (!queue(take(), urgent)) {
        return Send::outbox_full;
    }
    // When the socket had no room or others were waiting, the loop flushes once it sees room;
    // otherwise, as when a codec barred the direct write, flush writes now.
    return waiting_for_room || flush() ? Send::done : Send::write_failed;
}

Pipe_connection::Direct_write Pipe_connection::write_now(std::string_view message) {
    const auto payload = std::as_bytes(std::span(message));
    const Frame_length_record length = encode_frame_length(payload.size());
    std::array<std::span<const std::byte>, 2> record_list;
    std::size_t record_count = 0;
    // A framed message goes as its length record followed by its payload, the same layout
    // send_in_flight builds.
    if (framed_) {
        record_list[record_count++] = length;
    }
    record_list[record_count++] = payload;
    const std::span<const std::span<const std::byte>> records(record_list.data(), record_count);
    const platform::Batch_result written = socket_.send_records_now(records);
    if (!check_written(written, records)) {
        write_failed_ = true;
        drop_unwritten();
        return Direct_write::failed;
    }
    // The socket took nothing, not even a length.
    if (written.records == 0) {
        return Direct_write::none;
    }
    VLOG(trace, "write %s size=%u", log_name_.c_str(), as_unsigned(message.size()));
    // Counted once any record is out; the payload of a lone length follows later from in_flight_.
    count_sent(message.size());
    // Framed, with written.records 1 against record_count 2, only the length went, which gives
    // length_only.
    return written.records == record_count ? Direct_write::whole : Direct_write::length_only;
}

bool Pipe_connection::queue(std::string message, bool urgent) {
    return !write_failed_ && outbox_.push(std::move(message), urgent);
}

bool Pipe_connection::flush() {
    if (write_failed_) {
        return false;
    }
    // Alternates topping up and sending until nothing is held or a send finishes no message.
    while (wants_to_write()) {
        take_into_flight();
        if (send_in_flight() == 0) {
            break;
        }
    }
    return !write_failed_;
}

// Tops the messages in flight up to one write's worth, encoded, in queue order.
void Pipe_connection::take_into_flight() {
    if (in_flight_.size() >= messages_per_write) {
        return;
    }
    // With 3 in flight, up to 5 more are taken, so at most 8 are in flight.
    for (std::string& message : outbox_.take_front(messages_per_write - in_flight_.size())) {
        VLOG(trace, "write %s size=%u", log_name_.c_str(), as_unsigned(message.size()));
        if (codec_) {
            std::string encoded;
            // Encoded before it is counted, so the sequence log line shows the encoded size.
            codec_(encoded, message.data(), message.size(), codec_before_write);
            message = std::move(encoded);
        }
        count_sent(message.size());
        in_flight_.push_back(std::move(message));
    }
}

void Pipe_connection::count_sent(std::size_t size) {
    if (framed_) {
        VLOG(trace, "sequence write send_seq:%u, data_size:%u", send_sequence_, as_unsigned(size));
        ++send_sequence_;
    }
}

// The records of the messages in flight (a framed message's length record, then its payload)
// in one call, as far as the socket takes them. Returns the messages finished, 0 when the
// socket is full or writing failed.
std::size_t Pipe_connection::send_in_flight() {
    // On the stack: a write per message sent must not cost allocations.
    std::array<Frame_length_record, messages_per_write> lengths;
    // At most two records per message: a length and a payload.
    std::array<std::span<const std::byte>, 2 * messages_per_write> record_list;
    std::size_t record_count = 0;
    for (std::size_t i = 0; i < in_flight_.size(); ++i) {
        const auto payload = std::as_bytes(std::span(in_flight_[i]));
        // The front message skips its length record when that record already went out.
        if (framed_ && !(i == 0 && front_length_written_)) {
            // Kept in lengths rather than a temporary, so the span in record_list stays valid
            // through the send.
            lengths[i] = encode_frame_length(payload.size());
            record_list[record_count++] = lengths[i];
        }
        record_list[record_count++] = payload;
    }
    const std::span<const std::span<const std::byte>> records(record_list.data(), record_count);
    const platform::Batch_result written = socket_.send_records_now(records);
    const bool written_whole = check_written(written, records);
    std::size_t finished = 0;
    // Hands the written records back message by message. For example, framed with the front length
    // not yet written and 3 records taken: the first message's 2 records pop it, and the 1 left is
    // the next message's length, so front_length_written_ becomes true.
    for (std::size_t left = written.records; left > 0;) {
        const std::size_t records_of_front = framed_ && !front_length_written_ ? 2 : 1;
        if (left < records_of_front) {
            front_length_written_ = true;
            break;
        }
        in_flight_.pop_front();
        front_length_written_ = false;
        left -= records_of_front;
        ++finished;
    }
    // The written records are accounted for first, so the count that drop_unwritten logs leaves
    // out the messages that finished.
    if (!written_whole) {
        write_failed_ = true;
        drop_unwritten();
        return 0;
    }
    // A timed-out wait answers 0 even when messages finished, so flush stops and the rest waits
    // for the loop.
    return written.wait == Wait_result::timed_out ? 0 : finished;
}

bool Pipe_connection::check_written(const platform::Batch_result& written,
                                    std::span<const std::span<const std::byte>> records) const {
    // Any wait result other than signaled or timed_out is a failure, however many records were
    // written.
    if (written.wait != Wait_result::signaled && written.wait != Wait_result::timed_out) {
        VLOG(error, "write failed wait_result=%d", static_cast<int>(written.wait));
        return false;
    }
    // A framed message's length record sits at each even place, counting from a length.
    const bool length_failed = framed_ && (written.records + front_length_written_) % 2 == 0;
    if (written.error != 0) {
        const std::int32_t code = pipe_error::from_errno(written.error);
        if (code == pipe_error::broken_pipe) {
            VLOG(notice, "pipe broken");
        } else if (length_failed) {
            VLOG(error, "write failed error=%d", code);
        } else {
            VLOG(error, "write failed error=%u", static_cast<unsigned>(code));
        }
        return false;
    }
    // A record the socket took only part of counts as a failure; records[written.records] is that
    // record.
    if (written.partial_size) {
        VLOG(error, "write data mismatch data_size:%u, written_size:%u",
             as_unsigned(records[written.records].size()), as_unsigned(*written.partial_size));
        return false;
    }
    return true;
}

// Only the count is logged; the messages themselves are discarded.
void Pipe_connection::drop_unwritten() {
    if (const std::size_t dropped = unwritten(); dropped != 0) {
        VLOG(notice, "%s %u messages left unwritten dropped", log_name_.c_str(),
             as_unsigned(dropped));
    }
    in_flight_.clear();
    front_length_written_ = false;
    // A fresh Outbox also resets its byte count to zero.
    outbox_ = Outbox();
}

}  // namespace base
