#include "pipe/message_reader.h"

#include "bytes/byte_order.h"
#include "logging/log.h"
#include "pipe/pipe_error.h"

namespace base {

namespace {

using platform::Wait_result;

std::uint32_t decode_frame_length(const Frame_length_record& record) {
    return omra_zast::common::load_le<std::uint32_t>(record.data());
}

}  // namespace

Frame_length_record encode_frame_length(std::size_t length) {
    Frame_length_record record;
    omra_zast::common::store_le(record.data(), static_cast<std::uint32_t>(length));
    return record;
}

Message_reader::Message_reader(const platform::Local_socket& connection,
                               const platform::Io_event& stop,
                               bool framed)
    : connection_(connection), stop_(stop), framed_(framed) {}

Message_reader::Outcome Message_reader::read(std::span<std::byte> buffer) const {
    if (framed_) {
        return read_framed(buffer);
    }
    return outcome_of(connection_.receive(buffer, stop_), false);
}

// The payload record must fit the announced length exactly: a longer one is cut by the read and
// ends the connection, as a message over the limit does.
Message_reader::Outcome Message_reader::read_framed(std::span<std::byte> buffer) const {
    Frame_length_record length_record{};
    const Outcome length_read = outcome_of(connection_.receive(length_record, stop_), true);
    if (std::holds_alternative<Connection_end>(length_read)) {
        return length_read;
    }
    const std::uint32_t length = decode_frame_length(length_record);
    // A record shorter than a length would leave the framing lost for good.
    if (std::get<std::size_t>(length_read) != frame_length_size || length > buffer.size()) {
        VLOG(error, "ERROR_NO_SUCH_PACKAGE");
        return Connection_end{pipe_error::no_such_package};
    }
    return outcome_of(connection_.receive(buffer.first(length), stop_), false);
}

// The size of a complete read, or how the connection ends after a failed one.
Message_reader::Outcome Message_reader::outcome_of(const platform::Io_result& read,
                                                   bool length_read) {
    if (read.wait == Wait_result::stopped) {
        VLOG(notice, "stoped");
        return Connection_end{};
    }
    if (read.wait != Wait_result::signaled) {
        VLOG(error, "read wait failed");
        return Connection_end{};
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
    return read.size;
}

}  // namespace base
