#pragma once

// Turns the records of one connection into messages. An unframed pipe gives one message per
// record; a framed pipe sends a record of a 4-byte little-endian length before each payload
// record, and a payload record longer than its length, a length record of another size or a
// length over the limit ends the connection, since the framing is lost for good after them.
// Records are taken from the socket as many at a time as are waiting, so that a burst of
// messages costs few system calls; they are handed over one message at a time, in order. A read
// never waits: the event loop that polls the socket calls again once more has come, and a length
// whose payload has not come yet is kept until then.

#include <platform/local_socket.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

namespace base {

inline constexpr std::size_t frame_length_size = 4;
using Frame_length_record = std::array<std::byte, frame_length_size>;

Frame_length_record encode_frame_length(std::size_t length);

class Message_reader {
public:
    // How a read ended the connection, with the reason for the disconnected signal.
    struct Connection_end {
        std::int32_t reason;
    };
    // The socket holds no whole message yet.
    struct Nothing_waiting {};
    // The payload, readable until the next read, nothing yet, or the end.
    using Outcome = std::variant<std::span<const std::byte>, Nothing_waiting, Connection_end>;

    Message_reader(const platform::Local_socket& connection,
                   bool framed,
                   std::size_t max_message_size);

    Outcome read();
    // Records taken from the socket and not handed over yet: the socket's readiness no longer
    // shows them.
    bool holds_records() const { return next_ < batch_.size(); }
    // All records taken are handed over, and the last receive did not fill the batch, so it
    // found the socket empty: a loop polls before it reads again, sparing a call that would
    // most likely find nothing.
    bool emptied_socket() const {
        return !holds_records() && taken_.error == 0 && batch_.size() < batch_.slots();
    }

private:
    struct Record {
        platform::Io_result read;
        std::span<const std::byte> bytes;
    };

    Outcome read_framed();
    std::optional<Outcome> take_length();
    Record next_record();
    static std::optional<Outcome> end_of(const platform::Io_result& read, bool length_read);

    const platform::Local_socket& connection_;
    const bool framed_;
    const std::size_t max_message_size_;
    platform::Record_batch batch_;
    std::size_t next_ = 0;          // the first record of the batch not handed over yet
    platform::Batch_result taken_;  // how the last receive ended, after its records
    // A framed message's length, read while its payload had not come yet.
    std::optional<std::uint32_t> announced_;
};

}  // namespace base
