#pragma once

// The pipe over a local message socket (platform/local_socket.h). The connection thread makes
// the connection (a server waits for a client, a client retries every 100 ms until its time-out)
// and then reads; the write thread of each connection drains the queue. A server serves one
// client after another until it is stopped; a client connects once.

#include <platform/local_socket.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "pipe/base_named_pipe.h"

namespace base {

class BaseNamedPipeImpl final : public BaseNamedPipe,
                                public std::enable_shared_from_this<BaseNamedPipeImpl> {
public:
    static constexpr std::size_t max_message_size = 131072;
    static constexpr std::uint32_t wait_forever = 0xFFFFFFFF;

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
    std::optional<std::int32_t> read_loop(const platform::Local_socket& connection);
    std::optional<std::string> take_message(std::span<const std::byte> payload);

    void write_loop(const platform::Local_socket& connection);
    std::vector<std::string> next_messages();
    bool write_messages(const platform::Local_socket& connection,
                        std::vector<std::string> messages);
    bool check_written(const platform::Batch_result& written,
                       std::span<const std::span<const std::byte>> records) const;

    void post_status(Status_signal BaseNamedPipeImpl::*signal, std::int32_t code);
    void post_data(std::vector<std::string> messages);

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
    // Set when a message goes into an empty queue, and to wake the write thread at a
    // disconnection.
    const platform::Io_event queue_semaphore_{platform::Io_event::Mode::counting};
    // Made only when start is asked to wait.
    std::optional<platform::Io_event> sync_event_;
    std::mutex queue_mutex_;
    std::deque<std::string> queue_;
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
