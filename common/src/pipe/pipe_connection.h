#pragma once

// One connection of a pipe, for the event loop that polls its socket: it reads the messages
// waiting and writes its outbox as far as the socket takes it, and never waits for the peer.
// What the socket has no room for stays queued, in order, until the loop sees room again; a
// framed message whose length went out alone goes on with its payload before anything else.

#include <platform/local_socket.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <variant>

#include "pipe/base_named_pipe.h"
#include "pipe/message_reader.h"
#include "pipe/outbox.h"

namespace base {

class Pipe_connection {
public:
    // A message read into the caller's string, decoded (empty: a message without bytes,
    // dropped with a log line, which still counts against a pass's bound); nothing whole yet;
    // or the end of the connection.
    struct Message_taken {};
    using Read = std::
        variant<Message_taken, Message_reader::Nothing_waiting, Message_reader::Connection_end>;

    Pipe_connection(platform::Local_socket socket,
                    bool framed,
                    Pipe_codec codec,
                    std::size_t max_message_size,
                    std::string_view log_name,
                    Outbox queued);
    Pipe_connection(const Pipe_connection&) = delete;
    Pipe_connection& operator=(const Pipe_connection&) = delete;

    int descriptor() const { return socket_.native_handle(); }

    // Reuses `message`'s room, so a pass of many messages allocates once.
    Read read_message(std::string& message);
    // Records taken from the socket that its readiness no longer shows.
    bool holds_records() const { return reader_.holds_records(); }
    bool emptied_socket() const { return reader_.emptied_socket(); }

    enum class Send { done, outbox_full, write_failed };
    // Sends one message: when nothing waits before it and no codec changes it, written at once
    // from `message` itself, so the common case copies nothing; else, or for what the socket
    // does not take, queued behind the rest. `owned`, when given, holds the same bytes and is
    // moved from to queue them. Nothing is queued when the outbox is full; a failed write has
    // the same effect as in flush().
    Send send(std::string_view message, std::string* owned, bool urgent);
    // False, with nothing queued, when the outbox is full.
    bool queue(std::string message, bool urgent);
    // Writes what the socket takes now. False, with a log line, when writing failed: the
    // connection writes nothing more and what it held is dropped.
    bool flush();
    bool wants_to_write() const { return !in_flight_.empty() || !outbox_.empty(); }
    bool write_failed() const { return write_failed_; }
    std::size_t unwritten() const { return in_flight_.size() + outbox_.size(); }
    const Outbox& outbox() const { return outbox_; }

    // Ends both directions; the loop then reads the end.
    void shut_down() const { socket_.shut_down(); }

private:
    enum class Direct_write { whole, length_only, none, failed };

    Direct_write write_now(std::string_view message);
    void take_into_flight();
    // A framed message's sequence number, for log lines.
    void count_sent(std::size_t size);
    std::size_t send_in_flight();
    bool check_written(const platform::Batch_result& written,
                       std::span<const std::span<const std::byte>> records) const;
    void drop_unwritten();

    const platform::Local_socket socket_;
    const bool framed_;
    const Pipe_codec codec_;
    const std::string log_name_;
    Message_reader reader_;
    Outbox outbox_;
    // Encoded messages taken from the outbox for the socket, in order; the front one's length
    // may be written already.
    std::deque<std::string> in_flight_;
    bool front_length_written_ = false;
    bool write_failed_ = false;
    // For log lines only.
    std::uint32_t send_sequence_ = 0;
    std::uint32_t read_sequence_ = 0;
};

}  // namespace base
