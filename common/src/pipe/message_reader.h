#pragma once

// Turns the records of one connection into messages. An unframed pipe gives one message per
// record; a framed pipe sends a record of a 4-byte little-endian length before each payload
// record, and a payload record longer than its length, a length record of another size or a
// length over the limit ends the connection, since the framing is lost for good after them.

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
    // How a read ended the connection: with the reason for the disconnected signal, or with
    // none when the pipe was stopped or could not wait.
    struct Connection_end {
        std::optional<std::int32_t> reason;
    };
    using Outcome = std::variant<std::size_t, Connection_end>;  // payload size, or the end

    Message_reader(const platform::Local_socket& connection,
                   const platform::Io_event& stop,
                   bool framed);

    // Reads the next message into the front of `buffer`, which holds the largest message
    // allowed.
    Outcome read(std::span<std::byte> buffer) const;

private:
    Outcome read_framed(std::span<std::byte> buffer) const;
    static Outcome outcome_of(const platform::Io_result& read, bool length_read);

    const platform::Local_socket& connection_;
    const platform::Io_event& stop_;
    const bool framed_;
};

}  // namespace base
