#pragma once

// The pipe over a local message socket (platform/local_socket.h), served by the event loop of
// the thread that made it (the main thread): its socket joins that thread's wait, and the
// connection is made, read and written there, with no thread of its own and no lock. A server
// waits for a client (one at a time) and serves one after another until it is stopped; a client
// tries to connect every 100 ms until its time-out, and connects once.
//
// Reading: a pass of the loop hands the owner at most max_messages_per_pass messages of the
// connection, straight from the socket; the rest waits in the socket, which the next pass reads
// without the loop sleeping first. A peer that floods then waits on its own writes as the socket
// fills, and whatever else the loop serves finds little ahead of it. A pass also ends once a
// receive has found the socket empty: the loop's poll tells when more has come, where another
// receive would mostly find nothing.
//
// Writing: a message sent on the loop's thread goes into the socket at once when it has room;
// what does not fit waits in the connection's outbox (outbox.h) and the loop watches for room
// until it is empty. Sent from any other thread, the message is posted to the main thread and
// sent from there.
//
// A message goes to the connection its owner knows of: the one whose connected signal it has
// had, until the disconnected signal; in between, the next one. A connection's outbox goes with
// it, so a reply never reaches a peer that did not ask for it.

#include <platform/local_socket.h>
#include <platform/message_queue.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pipe/base_named_pipe.h"
#include "pipe/outbox.h"
#include "pipe/pipe_connection.h"

namespace base {

class BaseNamedPipeImpl final : public BaseNamedPipe,
                                private platform::Wait_source,
                                public std::enable_shared_from_this<BaseNamedPipeImpl> {
public:
    static constexpr std::size_t max_message_size = 131072;
    static constexpr std::uint32_t wait_forever = 0xFFFFFFFF;
    static constexpr std::size_t max_messages_per_pass = 64;

    enum class State : std::int32_t {
        idle = 0,
        connecting = 1,
        connect_failed = 2,
        connected = 3,
        disconnected = 4,
    };

    BaseNamedPipeImpl(std::u16string name, bool is_server, Pipe_codec codec, bool framed);
    ~BaseNamedPipeImpl() override;
    BaseNamedPipeImpl(const BaseNamedPipeImpl&) = delete;
    BaseNamedPipeImpl& operator=(const BaseNamedPipeImpl&) = delete;

    const std::u16string& name() const override { return name_; }
    bool is_connected() const override { return state_ == State::connected; }
    // On the thread that made the pipe, as stop.
    bool start(std::uint32_t timeout_ms, bool wait) override;
    bool send(std::string data, bool urgent = false) override;
    bool send(const void* data, std::size_t size, bool urgent = false) override;
    void stop() override;
    void set_user_data(std::uint64_t value) override { user_data_ = value; }
    std::uint64_t user_data() const override { return user_data_; }
    Status_signal& connected_signal() override { return connected_signal_; }
    Data_signal& data_signal() override { return data_signal_; }
    Status_signal& disconnected_signal() override { return disconnected_signal_; }

private:
    using Clock = std::chrono::steady_clock;

    // `owned`, when given, holds the message's bytes and may be moved from.
    bool send_on_owner_thread(std::string_view message, std::string* owned, bool urgent);

    std::optional<std::uint32_t> prepare(std::vector<pollfd>& fds) override;
    void dispatch(std::span<const pollfd> polled, std::uint32_t budget_ms) override;

    void locate_pipe_file();
    bool create_pipe();

    bool wait_for_connection();
    bool connect_as_client();
    void accept_client(platform::Wait_limit limit);
    void give_up_when_late();
    bool is_same_user(const platform::Local_socket& connection) const;
    void open_connection(platform::Local_socket socket);
    void report_result(std::int32_t code);
    bool emit_reported_result(const std::shared_ptr<BaseNamedPipeImpl>& self);
    platform::Wait_limit time_left() const;

    void post_send(std::string data, bool urgent);
    void close_for_overflow();
    void serve_connection(const std::shared_ptr<BaseNamedPipeImpl>& self, short seen);
    void deliver_messages(const std::shared_ptr<BaseNamedPipeImpl>& self);
    void end_connection(const std::shared_ptr<BaseNamedPipeImpl>& self, std::int32_t reason);

    Data_signal data_signal_;
    Status_signal disconnected_signal_;
    Status_signal connected_signal_;
    const std::u16string name_;
    const std::string log_name_;  // the name in UTF-8, for log lines
    const bool is_server_;
    const bool framed_;
    const Pipe_codec codec_;
    // Asked of every message sent: the standard library's id costs no system call.
    const std::thread::id owner_thread_ = std::this_thread::get_id();
    std::filesystem::path pipe_file_;
    platform::Local_listener listener_;  // a server's, from start to stop
    std::optional<int> wait_source_id_;  // from start to stop
    std::uint32_t timeout_ms_ = wait_forever;
    // While connecting: when the wait for a connection ends (none: never), and a client's next
    // attempt.
    std::optional<Clock::time_point> give_up_at_;
    Clock::time_point next_attempt_at_;
    // A connection result that the owner hears of at the loop's next pass.
    std::optional<std::int32_t> result_to_report_;
    std::unique_ptr<Pipe_connection> connection_;
    // A server gives its new client a moment before it reads.
    Clock::time_point read_from_;
    // What the owner sends while no connection is up, for the next one.
    Outbox outbox_for_next_;
    bool closing_for_overflow_ = false;
    bool stopped_ = false;
    std::atomic<State> state_{State::idle};
    std::atomic<std::uint64_t> user_data_{0};
};

}  // namespace base
