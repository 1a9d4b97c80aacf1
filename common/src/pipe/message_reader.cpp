#include "pipe/message_reader.h"

#include "bytes/byte_order.h"
#include "logging/log.h"
#include "pipe/pipe_error.h"

namespace base {

namespace {

using platform::Wait_result;

// Four framed messages per receive. Each slot holds the largest record allowed, so no record is
// ever cut by the batching; only the pages that records fill are ever touched.
constexpr std::size_t records_per_receive = 16;

}  // namespace

Frame_length_record encode_frame_length(std::size_t length) {
    Frame_length_record record;
    omra_zast::common::store_le(record.data(), static_cast<std::uint32_t>(length));
    return record;
}

Message_reader::Message_reader(const platform::Local_socket& connection,
                               bool framed,
                               std::size_t max_message_size)
    : connection_(connection),
      framed_(framed),
      max_message_size_(max_message_size),
      batch_(records_per_receive, max_message_size) {}

Message_reader::Outcome Message_reader::read() {
    if (framed_) {
        return read_framed();
    }
    const Record record = next_record();
    if (const auto end = end_of(record.read, false)) {
        return *end;
    }
    return record.bytes;
}

// The payload record must fit the announced length: a longer one is cut, as a read of that
// length would cut it, and ends the connection, as a message over the limit does.
Message_reader::Outcome Message_reader::read_framed() {
    if (!announced_) {
        if (auto not_taken = take_length()) {
            return *not_taken;
        }
    }
    Record payload = next_record();
    payload.read.truncated = payload.read.truncated || payload.read.size > *announced_;
    if (const auto end = end_of(payload.read, false)) {
        return *end;
    }
    announced_.reset();
    return payload.bytes;
}

// Keeps the next length record's value; what to answer instead when there is none to take.
std::optional<Message_reader::Outcome> Message_reader::take_length() {
    Record length = next_record();
    // A record longer than a length is cut to one likewise.
    length.read.truncated = length.read.truncated || length.read.size > frame_length_size;
    if (const auto end = end_of(length.read, true)) {
        return *end;
    }
    // A record shorter than a length would leave the framing lost for good.
    const bool whole_length = length.read.size == frame_length_size;
    const std::uint32_t announced =
        whole_length ? omra_zast::common::load_le<std::uint32_t>(length.bytes.data()) : 0;
    if (!whole_length || announced > max_message_size_) {
        VLOG(error, "ERROR_NO_SUCH_PACKAGE");
        return Connection_end{pipe_error::no_such_package};
    }
    announced_ = announced;
    return std::nullopt;
}

// The next record of the batch, taking the records waiting in the socket when this batch is used
// up. Once a receive has failed, its failure stands for every later record.
Message_reader::Record Message_reader::next_record() {
    if (next_ == batch_.size()) {
        if (taken_.error == 0) {
            taken_ = connection_.receive_waiting_records(batch_);
            next_ = 0;
        }
        if (next_ == batch_.size()) {
            const Wait_result wait =
                taken_.error != 0 ? Wait_result::signaled : Wait_result::timed_out;
            return {.read = {.wait = wait, .error = taken_.error}, .bytes = {}};
        }
    }
    const std::size_t index = next_++;
    const std::span<const std::byte> bytes = batch_.record(index);
    return {.read = {.size = bytes.size(), .truncated = batch_.truncated(index)}, .bytes = bytes};
}

// What a read answers instead of a record, or nothing when it brought a record to use.
std::optional<Message_reader::Outcome> Message_reader::end_of(const platform::Io_result& read,
                                                              bool length_read) {
    if (read.wait == Wait_result::timed_out) {
        return Nothing_waiting{};
    }
    if (read.error != 0) {
        const std::int32_t code = pipe_error::from_errno(read.error);
        if (code == pipe_error::broken_pipe) {
            VLOG(notice, "pipe broken");
        } else if (length_read) {
            VLOG(error, "read failed, last_error:%d", code);
        } else {
            VLOG(error, "read failed last_error:%d", code);
        }
        return Connection_end{code};
    }
    if (read.truncated) {
        if (length_read) {
            VLOG(error, "read failed, last_error:%d", pipe_error::more_data);
        } else {
            VLOG(error, "package too big");
        }
        return Connection_end{pipe_error::more_data};
    }
    return std::nullopt;
}

}  // namespace base
