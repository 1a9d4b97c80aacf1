#pragma once

// Local message sockets: what stands in for message-mode named pipes. A Unix SOCK_SEQPACKET
// socket keeps every write as one record, as a message-mode pipe keeps messages. Every wait on a
// socket also watches a stop event, so that a thread blocked in a read, a write or an accept ends
// as soon as its owner asks; the calls that never wait serve an event loop that polls the
// descriptor itself.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/owned_fd.h"

namespace platform {

// Nothing waits without limit.
using Wait_limit = std::optional<std::chrono::milliseconds>;

// Numbered as the Windows wait results, which callers' log lines show.
enum class Wait_result : int {
    signaled = 0,  // what was waited for is ready
    stopped = 1,   // the stop event was set first
    timed_out = 258,
    failed = -1,
};

// An event that socket waits can watch (an eventfd).
class Io_event {
public:
    enum class Mode {
        manual_reset,  // stays set once set: a stop request
        counting,      // each set adds one and each successful wait takes one: a queue wake-up
    };

    explicit Io_event(Mode mode);

    // False when the system had no event to give.
    bool valid() const { return fd_.valid(); }
    void set() const;

    // Waits for this event alone.
    Wait_result wait(Wait_limit limit) const;
    // Waits for this event or for `stop`; when both are set this event wins, so a counting
    // event is still taken.
    Wait_result wait_or_stop(const Io_event& stop, Wait_limit limit) const;

    int native_handle() const { return fd_.get(); }

private:
    Wait_result wait_or_stop(const Io_event* stop, Wait_limit limit) const;
    bool take() const;

    Mode mode_;
    Owned_fd fd_;
};

// The outcome of one read or write of a record.
struct Io_result {
    Wait_result wait = Wait_result::signaled;  // anything else: the call never completed
    int error = 0;                             // errno of the failed call; EPIPE: the peer is gone
    std::size_t size = 0;                      // bytes moved
    bool truncated = false;                    // the record was longer than the buffer
};

// The outcome of moving several records, as few system calls as the socket allows.
struct Batch_result {
    Wait_result wait = Wait_result::signaled;  // anything else: the records after `records` stay
    int error = 0;                             // errno of the call that failed after `records`
    std::size_t records = 0;                   // records moved whole, in order
    // Bytes of the record after `records` that went when only part of it did.
    std::optional<std::size_t> partial_size{};
};

// Room for the records one receive takes in a single call: each slot holds one record of up to
// `capacity` bytes. Memory is only used as records fill it, so slots as large as the largest
// record cost little while records are small.
class Record_batch {
public:
    static constexpr std::size_t max_slots = 16;

    Record_batch(std::size_t slots, std::size_t capacity);

    // Records held by the last receive, readable until the next one.
    std::size_t size() const { return sizes_.size(); }
    // Records one receive may take; a receive that took fewer found the socket emptied.
    std::size_t slots() const { return slots_; }
    std::span<const std::byte> record(std::size_t index) const;
    // The record was longer than its slot; the rest of it is gone.
    bool truncated(std::size_t index) const { return truncated_[index]; }

private:
    friend class Local_socket;

    std::span<std::byte> slot(std::size_t index) const;
    void clear();
    void add(std::size_t size, bool truncated);

    std::size_t slots_;
    std::size_t capacity_;
    std::size_t stride_;  // from one slot's start to the next
    std::unique_ptr<std::byte[]> storage_;
    std::vector<std::size_t> sizes_;
    std::vector<bool> truncated_;
};

// One end of a connection. Reads and writes never block the caller beyond the stop event.
class Local_socket {
public:
    Local_socket() = default;
    explicit Local_socket(Owned_fd fd) : fd_(std::move(fd)) {}

    bool valid() const { return fd_.valid(); }
    int native_handle() const { return fd_.get(); }

    // The user the process at the other end ran as when the connection was made.
    std::optional<std::uint32_t> peer_user_id() const;

    // Reads one whole record. A longer record than the buffer is cut, and the rest of it is gone.
    // An empty record reads as size 0; a peer that has gone reads as error EPIPE once the records
    // it sent are read. An empty record that was the last before the peer left cannot be told
    // from its leaving, and reads as EPIPE.
    Io_result receive(std::span<std::byte> buffer, const Io_event& stop) const;
    // Reads the records waiting, as many as `batch` has slots, in one call; waits for the first
    // when none is there. Empty records and the peer's leaving read as for `receive`: the
    // records before the leaving come with error EPIPE after them.
    Batch_result receive_records(Record_batch& batch, const Io_event& stop) const;
    // As receive_records, without waiting: with none there, `wait` is timed_out.
    Batch_result receive_waiting_records(Record_batch& batch) const;
    // Writes one record, waiting while the peer's queue is full.
    Io_result send(std::span<const std::byte> record, const Io_event& stop) const;
    // Writes the records in order, all in one call when the peer's queue has room for them.
    // When it takes only the first ones, the rest follow once there is room: none is lost or
    // sent out of order.
    Batch_result send_records(std::span<const std::span<const std::byte>> records,
                              const Io_event& stop) const;
    // Writes the first records the peer's queue has room for now, in order, without waiting;
    // `wait` is timed_out when the queue filled before the last one.
    Batch_result send_records_now(std::span<const std::span<const std::byte>> records) const;

    // Ends both directions: reads and writes waiting in other threads return at once and later
    // ones fail. The descriptor stays open until the object goes, so no other thread can find
    // its number reused.
    void shut_down() const;

private:
    std::optional<Batch_result> receive_into(Record_batch& batch) const;
    std::optional<Batch_result> send_from(
        std::span<const std::span<const std::byte>> records) const;
    template <typename Send_call>
    Batch_result send_in_calls(std::span<const std::span<const std::byte>> records,
                               Send_call send_call) const;

    Owned_fd fd_;
};

struct Connect_result {
    int error = 0;  // ENOENT or ECONNREFUSED: nobody listens; EAGAIN: the server's queue is full
    Local_socket socket{};
};

// Connects without waiting to the server listening on the socket file `path`.
Connect_result connect_local_socket(const std::filesystem::path& path);

struct Accept_result {
    Wait_result wait = Wait_result::signaled;
    int error = 0;  // errno of accept when it failed
    Local_socket socket{};
};

// The listening end, owner of its socket file, which it removes when it goes.
class Local_listener {
public:
    struct Listen_result;

    Local_listener() = default;
    Local_listener(Local_listener&& other) noexcept;
    Local_listener& operator=(Local_listener&& other) noexcept;
    ~Local_listener();

    // Creates the socket file `path` with mode 0600 and listens with room for one waiting
    // client. A socket file that nobody listens on any more (its server died) is replaced; a live
    // server's file, or anything that is not a socket of this user, is never touched: the result
    // is then EADDRINUSE.
    static Listen_result listen(const std::filesystem::path& path);

    bool valid() const { return fd_.valid(); }
    int native_handle() const { return fd_.get(); }

    // Takes the next client, waiting for one up to `limit`.
    Accept_result accept(const Io_event& stop, Wait_limit limit) const;
    // As above, with nothing but the limit to end the wait (0: only a client already waiting).
    Accept_result accept(Wait_limit limit) const;

private:
    Accept_result accept_until(const Io_event* stop, Wait_limit limit) const;
    void remove_socket_file();

    Owned_fd fd_;
    std::filesystem::path path_;
    std::uint64_t device_ = 0;  // identify the file this listener made, should another replace it
    std::uint64_t inode_ = 0;
};

struct Local_listener::Listen_result {
    int error = 0;
    Local_listener listener{};
};

// The effective user id of this process, to compare with a peer's.
std::uint32_t current_user_id();

}  // namespace platform
