#pragma once

// A message pipe endpoint, server or client, for the helper's two peers, served by the main
// loop. Messages sent from any thread go out from the main thread; the connection result, every
// message read and a broken connection come back through the three signals, always on the main
// thread, from the loop's passes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "pipe/signal.h"

namespace base {

class BaseNamedPipe {
public:
    using Data_signal = signal<std::shared_ptr<BaseNamedPipe>, const std::string&>;
    using Status_signal = signal<std::shared_ptr<BaseNamedPipe>, std::int32_t>;

    // The name given at creation, without the pipe prefix.
    virtual const std::u16string& name() const = 0;
    virtual bool is_connected() const = 0;
    // A server creates its pipe now. With `wait`, blocks up to `timeout_ms` (all ones: without
    // limit) and answers whether the connection was made; otherwise answers whether the loop
    // now makes it. False when the pipe was started or stopped before. Main thread only.
    virtual bool start(std::uint32_t timeout_ms, bool wait) = 0;
    // Queues one message of 1 to 131072 bytes, in front of the others when urgent, for the
    // connection the owner knows of: the one whose connected signal it has had, until the
    // disconnected signal; while there is none, the next one. A message is never written on
    // another connection: what one leaves unwritten is dropped when it ends. Each connection's
    // queue holds at most 65536 messages and 16 MiB: a message beyond that closes the
    // connection (its disconnected signal carries 1816, the peer does not read), or is dropped
    // when no connection is up. False, with a log line, for a message dropped or refused.
    virtual bool send(std::string data, bool urgent = false) = 0;
    virtual bool send(const void* data, std::size_t size, bool urgent = false) = 0;
    // Leaves the loop and closes the pipe; only the first call does anything. Main thread only.
    virtual void stop() = 0;
    virtual void set_user_data(std::uint64_t value) = 0;
    virtual std::uint64_t user_data() const = 0;
    // 0 when a connection attempt succeeded, otherwise the reason it failed.
    virtual Status_signal& connected_signal() = 0;
    virtual Data_signal& data_signal() = 0;
    // The reason an established connection broke.
    virtual Status_signal& disconnected_signal() = 0;
    virtual ~BaseNamedPipe() = default;
};

// Applied to each message when given: direction 1 before writing, 0 after reading.
using Pipe_codec = void (*)(std::string& output,
                            const char* input,
                            std::size_t length,
                            int direction);

// The pipe "\\.\pipe\brask_base_pipe<name>". Framed pipes send a 4-byte little-endian length
// before each message. An empty name is logged; the object is still made and its start fails.
std::shared_ptr<BaseNamedPipe> create_named_pipe(const std::u16string& name,
                                                 bool is_server,
                                                 Pipe_codec codec,
                                                 bool framed);

}  // namespace base
