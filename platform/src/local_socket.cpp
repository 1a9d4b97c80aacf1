#include "platform/local_socket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// As large as the buffers of the pipes these sockets replace, so a whole queue of big messages
// fits; the kernel cuts it to its own limit.
constexpr int socket_buffer_size = 1310720;
// One client at a time: the next one may wait in the queue, any further one is turned away.
constexpr int waiting_clients = 1;

class Deadline {
public:
    explicit Deadline(Wait_limit limit) {
        if (limit) {
            end_ = Clock::now() + *limit;
        }
    }

    // Milliseconds for poll: -1 without limit, rounded up so a wait never ends early.
    int poll_timeout() const {
        if (!end_) {
            return -1;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*end_ - Clock::now());
        return static_cast<int>(
            std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INT_MAX));
    }

private:
    std::optional<Clock::time_point> end_;
};

// Waits until `fd` shows one of `events` (or an error or hang-up, which the next call on it
// reports), or `stop` is set. With `stop` null, waits for `fd` alone.
Wait_result wait_ready(int fd, short events, const Io_event* stop, const Deadline& deadline) {
    pollfd watched[] = {{fd, events, 0}, {stop ? stop->native_handle() : -1, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(watched, std::size(watched), deadline.poll_timeout());
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0 || (watched[0].revents & POLLNVAL) != 0) {
            return Wait_result::failed;
        }
        if (ready == 0) {
            return Wait_result::timed_out;
        }
        return watched[0].revents != 0 ? Wait_result::signaled : Wait_result::stopped;
    }
}

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.empty() || text.size() >= sizeof address.sun_path) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

int connect_to(int fd, const sockaddr_un& address) {
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0
                                                                                           : errno;
}

Owned_fd new_socket() {
    Owned_fd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.valid()) {
        ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &socket_buffer_size,
                     sizeof socket_buffer_size);
    }
    return fd;
}

// The kernel's table of local sockets marks listening ones with the accept flag. Looking there
// first spares a live server the client that a connecting probe would be to it.
bool listed_as_listening(std::string_view path) {
    constexpr unsigned long accepting_flag = 0x10000;
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, references, protocol, type, state, inode, bound_path;
        unsigned long flags = 0;
        fields >> slot >> references >> protocol >> std::hex >> flags >> type >> state >> inode;
        std::getline(fields >> std::ws, bound_path);
        if (bound_path == path && (flags & accepting_flag) != 0) {
            return true;
        }
    }
    return false;
}

// A file left by a server that died still exists, but nobody answers on it. Only a socket of
// this user in that state is taken for stale; a live server is never displaced.
bool remove_stale_socket_file(const sockaddr_un& address) {
    struct stat status {};
    if (::lstat(address.sun_path, &status) != 0 || !S_ISSOCK(status.st_mode) ||
        status.st_uid != ::geteuid() || listed_as_listening(address.sun_path)) {
        return false;
    }
    const Owned_fd probe = new_socket();
    if (!probe.valid() || connect_to(probe.get(), address) != ECONNREFUSED) {
        return false;
    }
    return ::unlink(address.sun_path) == 0;
}

bool is_transient_accept_error(int error) {
    // The client went away between its connect and our accept, or the call was interrupted.
    return error == EAGAIN || error == EWOULDBLOCK || error == ECONNABORTED || error == EINTR ||
           error == EPROTO;
}

// After a read of 0 bytes: an empty record, or the end of the connection.
bool peer_has_gone(int fd) {
    pollfd watched{fd, POLLRDHUP, 0};
    return ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP)) != 0;
}

// Repeats a non-blocking call on `fd` until it completes, waiting while `fd` is not ready for
// `events`. `attempt` gives nothing when the call failed, with errno telling why.
template <typename Result, typename Attempt>
Result retry_until_ready(int fd, short events, const Io_event& stop, Attempt attempt) {
    const Deadline without_limit(std::nullopt);
    for (;;) {
        if (const std::optional<Result> done = attempt()) {
            return *done;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return {.error = errno};
        }
        if (const auto waited = wait_ready(fd, events, &stop, without_limit);
            waited != Wait_result::signaled) {
            return {.wait = waited};
        }
    }
}

// One non-blocking call on a socket that an event loop polls: not being ready reads as a
// time-out instead of a wait.
template <typename Result, typename Attempt>
Result attempt_now(Attempt attempt) {
    for (;;) {
        if (const std::optional<Result> done = attempt()) {
            return *done;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return {.wait = Wait_result::timed_out};
        }
        if (errno != EINTR) {
            return {.error = errno};
        }
    }
}

// The headers of one sendmmsg or recvmmsg call, one record per header.
class Record_headers {
public:
    void add(void* data, std::size_t size) {
        parts_[count_] = {data, size};
        headers_[count_] = {};
        headers_[count_].msg_hdr.msg_iov = &parts_[count_];
        headers_[count_].msg_hdr.msg_iovlen = 1;
        ++count_;
    }

    mmsghdr* data() { return headers_.data(); }
    unsigned count() const { return count_; }
    const mmsghdr& operator[](std::size_t index) const { return headers_[index]; }

private:
    std::array<iovec, Record_batch::max_slots> parts_;
    std::array<mmsghdr, Record_batch::max_slots> headers_;
    unsigned count_ = 0;
};

// The result of a sendmmsg call that took `sent` of the records in `headers`.
Batch_result whole_records_sent(const Record_headers& headers, int sent) {
    Batch_result result;
    for (int i = 0; i < sent; ++i) {
        const std::size_t size = headers[i].msg_len;
        if (size != headers[i].msg_hdr.msg_iov->iov_len) {
            result.partial_size = size;
            break;
        }
        ++result.records;
    }
    return result;
}

// Slots a power of two apart would start in the same cache sets, and small records, which only
// fill each slot's first lines, would evict one another: each slot starts an odd number of cache
// lines further on, so the first lines of all of them stay cached together.
std::size_t slot_stride(std::size_t capacity) {
    constexpr std::size_t cache_line = 64;
    constexpr std::size_t skew = 17 * cache_line;
    return (capacity + cache_line - 1) / cache_line * cache_line + skew;
}

}  // namespace

Record_batch::Record_batch(std::size_t slots, std::size_t capacity)
    : slots_(std::clamp<std::size_t>(slots, 1, max_slots)),
      capacity_(capacity),
      stride_(slot_stride(capacity)),
      storage_(std::make_unique_for_overwrite<std::byte[]>(slots_ * stride_)) {
    sizes_.reserve(slots_);
    truncated_.reserve(slots_);
}

std::span<const std::byte> Record_batch::record(std::size_t index) const {
    return slot(index).first(sizes_[index]);
}

std::span<std::byte> Record_batch::slot(std::size_t index) const {
    return {storage_.get() + index * stride_, capacity_};
}

void Record_batch::clear() {
    sizes_.clear();
    truncated_.clear();
}

void Record_batch::add(std::size_t size, bool truncated) {
    sizes_.push_back(size);
    truncated_.push_back(truncated);
}

Io_event::Io_event(Mode mode)
    : mode_(mode),
      fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | (mode == Mode::counting ? EFD_SEMAPHORE : 0))) {
}

void Io_event::set() const {
    const std::uint64_t one = 1;
    // Only a counter at its maximum refuses, and then the event is set anyway.
    (void)!::write(fd_.get(), &one, sizeof one);
}

Wait_result Io_event::wait(Wait_limit limit) const {
    return wait_or_stop(nullptr, limit);
}

Wait_result Io_event::wait_or_stop(const Io_event& stop, Wait_limit limit) const {
    return wait_or_stop(&stop, limit);
}

Wait_result Io_event::wait_or_stop(const Io_event* stop, Wait_limit limit) const {
    const Deadline deadline(limit);
    for (;;) {
        if (take()) {
            return Wait_result::signaled;
        }
        const Wait_result result = wait_ready(fd_.get(), POLLIN, stop, deadline);
        if (result != Wait_result::signaled) {
            return result;
        }
        if (mode_ == Mode::manual_reset) {
            return Wait_result::signaled;
        }
    }
}

// A counting event is taken by reading one off its counter; a manual-reset event is only
// looked at, by the wait.
bool Io_event::take() const {
    std::uint64_t count = 0;
    return mode_ == Mode::counting && ::read(fd_.get(), &count, sizeof count) == sizeof count;
}

std::optional<std::uint32_t> Local_socket::peer_user_id() const {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd_.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return std::nullopt;
    }
    return credentials.uid;
}

Io_result Local_socket::receive(std::span<std::byte> buffer, const Io_event& stop) const {
    return retry_until_ready<Io_result>(fd_.get(), POLLIN, stop, [&]() -> std::optional<Io_result> {
        iovec part{buffer.data(), buffer.size()};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        const ssize_t received = ::recvmsg(fd_.get(), &message, MSG_DONTWAIT);
        if (received < 0) {
            return std::nullopt;
        }
        const bool truncated = (message.msg_flags & MSG_TRUNC) != 0;
        if (received == 0 && !truncated && peer_has_gone(fd_.get())) {
            return Io_result{.error = EPIPE};
        }
        return Io_result{.size = static_cast<std::size_t>(received), .truncated = truncated};
    });
}

// One recvmmsg into the batch's slots; nothing when the call failed, with errno telling why.
std::optional<Batch_result> Local_socket::receive_into(Record_batch& batch) const {
    Record_headers headers;
    for (std::size_t i = 0; i < batch.slots_; ++i) {
        const std::span<std::byte> slot = batch.slot(i);
        headers.add(slot.data(), slot.size());
    }
    const int received =
        ::recvmmsg(fd_.get(), headers.data(), headers.count(), MSG_DONTWAIT, nullptr);
    if (received < 0) {
        return std::nullopt;
    }
    // Once the peer has gone, every further slot reads as empty: the first empty record then
    // stands for its leaving, as it does for a single read.
    for (int i = 0; i < received; ++i) {
        const std::size_t size = headers[i].msg_len;
        const bool truncated = (headers[i].msg_hdr.msg_flags & MSG_TRUNC) != 0;
        if (size == 0 && !truncated && peer_has_gone(fd_.get())) {
            return Batch_result{.error = EPIPE, .records = batch.size()};
        }
        batch.add(size, truncated);
    }
    return Batch_result{.records = batch.size()};
}

Batch_result Local_socket::receive_records(Record_batch& batch, const Io_event& stop) const {
    batch.clear();
    return retry_until_ready<Batch_result>(fd_.get(), POLLIN, stop,
                                           [&] { return receive_into(batch); });
}

Batch_result Local_socket::receive_waiting_records(Record_batch& batch) const {
    batch.clear();
    return attempt_now<Batch_result>([&] { return receive_into(batch); });
}

Io_result Local_socket::send(std::span<const std::byte> record, const Io_event& stop) const {
    return retry_until_ready<Io_result>(
        fd_.get(), POLLOUT, stop, [&]() -> std::optional<Io_result> {
            const ssize_t sent =
                ::send(fd_.get(), record.data(), record.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0) {
                return std::nullopt;
            }
            return Io_result{.size = static_cast<std::size_t>(sent)};
        });
}

// One sendmmsg of the first records, as many as one call takes; nothing when the call failed,
// with errno telling why.
std::optional<Batch_result> Local_socket::send_from(
    std::span<const std::span<const std::byte>> records) const {
    Record_headers headers;
    for (const auto record : records.first(std::min(records.size(), Record_batch::max_slots))) {
        headers.add(const_cast<std::byte*>(record.data()), record.size());
    }
    const int sent =
        ::sendmmsg(fd_.get(), headers.data(), headers.count(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
        return std::nullopt;
    }
    return whole_records_sent(headers, sent);
}

Batch_result Local_socket::send_records(std::span<const std::span<const std::byte>> records,
                                        const Io_event& stop) const {
    return send_in_calls(records, [&](std::span<const std::span<const std::byte>> rest) {
        return retry_until_ready<Batch_result>(fd_.get(), POLLOUT, stop,
                                               [&] { return send_from(rest); });
    });
}

Batch_result Local_socket::send_records_now(
    std::span<const std::span<const std::byte>> records) const {
    return send_in_calls(records, [&](std::span<const std::span<const std::byte>> rest) {
        return attempt_now<Batch_result>([&] { return send_from(rest); });
    });
}

template <typename Send_call>
Batch_result Local_socket::send_in_calls(std::span<const std::span<const std::byte>> records,
                                         Send_call send_call) const {
    Batch_result total;
    while (total.records < records.size()) {
        const Batch_result part = send_call(records.subspan(total.records));
        total.records += part.records;
        if (part.wait != Wait_result::signaled || part.error != 0 || part.partial_size) {
            total.wait = part.wait;
            total.error = part.error;
            total.partial_size = part.partial_size;
            return total;
        }
    }
    return total;
}

void Local_socket::shut_down() const {
    ::shutdown(fd_.get(), SHUT_RDWR);
}

Connect_result connect_local_socket(const std::filesystem::path& path) {
    const auto address = socket_address(path);
    if (!address) {
        return {.error = ENAMETOOLONG};
    }
    Owned_fd fd = new_socket();
    if (!fd.valid()) {
        return {.error = errno};
    }
    if (const int error = connect_to(fd.get(), *address); error != 0) {
        return {.error = error};
    }
    return {.socket = Local_socket(std::move(fd))};
}

Local_listener::Local_listener(Local_listener&& other) noexcept
    : fd_(std::move(other.fd_)),
      path_(std::move(other.path_)),
      device_(other.device_),
      inode_(other.inode_) {}

Local_listener& Local_listener::operator=(Local_listener&& other) noexcept {
    if (this != &other) {
        remove_socket_file();
        fd_ = std::move(other.fd_);
        path_ = std::move(other.path_);
        device_ = other.device_;
        inode_ = other.inode_;
    }
    return *this;
}

Local_listener::~Local_listener() {
    remove_socket_file();
}

Local_listener::Listen_result Local_listener::listen(const std::filesystem::path& path) {
    const auto address = socket_address(path);
    if (!address) {
        return {.error = ENAMETOOLONG};
    }
    Owned_fd fd = new_socket();
    if (!fd.valid()) {
        return {.error = errno};
    }
    const auto bind_to_path = [&] {
        return ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0;
    };
    if (!bind_to_path()) {
        const int error = errno;
        if (error != EADDRINUSE || !remove_stale_socket_file(*address)) {
            return {.error = error};
        }
        if (!bind_to_path()) {
            return {.error = errno};
        }
    }
    // The mode is set before listening, so no client can come in under a wider one.
    struct stat status {};
    if (::chmod(address->sun_path, 0600) != 0 || ::lstat(address->sun_path, &status) != 0 ||
        ::listen(fd.get(), waiting_clients) != 0) {
        const int error = errno;
        ::unlink(address->sun_path);
        return {.error = error};
    }
    Local_listener listener;
    listener.fd_ = std::move(fd);
    listener.path_ = path;
    listener.device_ = status.st_dev;
    listener.inode_ = status.st_ino;
    return {.listener = std::move(listener)};
}

Accept_result Local_listener::accept(const Io_event& stop, Wait_limit limit) const {
    return accept_until(&stop, limit);
}

Accept_result Local_listener::accept(Wait_limit limit) const {
    return accept_until(nullptr, limit);
}

Accept_result Local_listener::accept_until(const Io_event* stop, Wait_limit limit) const {
    const Deadline deadline(limit);
    for (;;) {
        Owned_fd client(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (client.valid()) {
            ::setsockopt(client.get(), SOL_SOCKET, SO_SNDBUF, &socket_buffer_size,
                         sizeof socket_buffer_size);
            return {.socket = Local_socket(std::move(client))};
        }
        if (!is_transient_accept_error(errno)) {
            return {.error = errno};
        }
        if (const auto waited = wait_ready(fd_.get(), POLLIN, stop, deadline);
            waited != Wait_result::signaled) {
            return {.wait = waited};
        }
    }
}

// Only the file this listener made goes: a server that took the name since keeps its own.
void Local_listener::remove_socket_file() {
    if (!fd_.valid()) {
        return;
    }
    struct stat status {};
    if (::lstat(path_.c_str(), &status) == 0 && status.st_dev == device_ &&
        status.st_ino == inode_) {
        ::unlink(path_.c_str());
    }
    fd_ = Owned_fd();
}

std::uint32_t current_user_id() {
    return ::geteuid();
}

}  // namespace platform
