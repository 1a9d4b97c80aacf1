#pragma once

// The pipe over a local message socket (platform/local_socket.h). The connection thread makes
// the connection (a server waits for a client, a client retries every 100 ms until its time-out)
// and then reads; the write thread of each connection drains that connection's outbox. A server
// serves one client after another until it is stopped; a client connects once.
//
// Connections are numbered from 1 in the order they are made. A message goes to the outbox of
// the connection its sender knows of: the one whose connected signal the owner has had and not
// yet its disconnected signal; before the first, or between two, the next one. A connection's
// outbox goes with it, so a reply never reaches a peer that did not ask for it.
//
// The read thread keeps at most max_undelivered messages (and one receive's more) posted to the
// main thread and not yet handed to the owner: a peer that floods then waits on its own writes
// instead of filling the main thread's queue, and what the other pipe brings finds little
// ahead of it.

#include <platform/local_socket.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "pipe/base_named_pipe.h"
#include "pipe/outbox.h"

namespace base {

class BaseNamedPipeImpl final : public BaseNamedPipe,
                                public std::enable_shared_from_this<BaseNamedPipeImpl> {
public:
    static constexpr std::size_t max_message_size = 131072;
    static constexpr std::uint32_t wait_forever = 0xFFFFFFFF;
    static constexpr std::size_t max_undelivered = 64;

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
    void locate_pipe_file();
    bool create_pipe();

    void connection_loop();
    bool connect_as_client(platform::Local_socket& connection);
    bool connect_as_server(platform::Local_socket& connection);
    bool is_same_user(const platform::Local_socket& connection) const;
    void report_result(std::int32_t code);

    void serve(const platform::Local_socket& connection);
    std::uint64_t open_outbox(const platform::Local_socket& connection);
    void close_outbox(std::uint64_t connection);
    bool closed_for_overflow();
    void refuse_beyond_bound(std::uint64_t connection, const Outbox& outbox, std::size_t size);
    std::optional<std::int32_t> read_loop(const platform::Local_socket& connection);
    bool wait_for_delivery_room();
    std::optional<std::string> take_message(std::span<const std::byte> payload);

    void write_loop(const platform::Local_socket& connection, std::uint64_t number);
    std::vector<std::string> next_messages(std::uint64_t connection);
    bool write_messages(const platform::Local_socket& connection,
                        std::vector<std::string> messages);
    bool check_written(const platform::Batch_result& written,
                       std::span<const std::span<const std::byte>> records) const;

    // `addressed_after`: the connection the owner's messages are meant for once it has the
    // signal.
    void post_status(Status_signal BaseNamedPipeImpl::*signal,
                     std::int32_t code,
                     std::optional<std::uint64_t> addressed_after);
    void address_connection(std::uint64_t connection);
    void post_data(std::vector<std::string> messages);
    void note_delivered(std::size_t count);

    Data_signal data_signal_;
    Status_signal disconnected_signal_;
    Status_signal connected_signal_;
    const std::u16string name_;
    const std::string log_name_;  // the name in UTF-8, for log lines
    const bool is_server_;
    const bool framed_;
    const Pipe_codec codec_;
    std::filesystem::path pipe_file_;
    platform::Local_listener listener_;  // a server's, from start to stop
    const platform::Io_event stop_event_{platform::Io_event::Mode::manual_reset};
    // Set when a message goes into an empty outbox, and to wake the write thread at a
    // disconnection.
    const platform::Io_event queue_semaphore_{platform::Io_event::Mode::counting};
    // Made only when start is asked to wait.
    std::optional<platform::Io_event> sync_event_;
    // Guards the outboxes and the connection numbers below.
    std::mutex queue_mutex_;
    std::map<std::uint64_t, Outbox> outboxes_;
    std::uint64_t addressed_connection_ = 1;
    std::uint64_t connections_made_ = 0;
    std::uint64_t connections_ended_ = 0;
    const platform::Local_socket* live_connection_ = nullptr;  // while it is served
    bool closing_for_overflow_ = false;                        // the last connection made
    // Messages posted to the main thread and not yet handed to the owner; the event is set
    // when a delivery brings them back under the bound.
    std::atomic<std::size_t> undelivered_{0};
    const platform::Io_event delivered_event_{platform::Io_event::Mode::counting};
    std::uint32_t timeout_ms_ = wait_forever;
    std::thread connection_thread_;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> writer_stop_{false};
    std::atomic<State> state_{State::idle};
    // Per connection, for log lines only; each is touched by one thread at a time.
    std::uint32_t send_sequence_ = 0;
    std::uint32_t read_sequence_ = 0;
    std::atomic<std::uint64_t> user_data_{0};
};

}  // namespace base
