#include "pipe/base_named_pipe_impl.h"

#include <platform/clock.h>
#include <platform/runtime_dir.h>
#include <platform/signal_stack.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "logging/log.h"
#include "pipe/message_reader.h"
#include "pipe/pipe_error.h"
#include "tasks/async_task_mgr.h"
#include "text/text_convert.h"

namespace base {

namespace {

using namespace std::chrono_literals;
using platform::Wait_result;

constexpr char pipe_file_prefix[] = "brask_base_pipe";
constexpr int codec_after_read = 0;
constexpr int codec_before_write = 1;
// Eight framed messages are the sixteen records one system call sends.
constexpr std::size_t messages_per_write = 8;

// Between two attempts of a client to open the pipe.
constexpr auto client_retry_interval = 100ms;
// A server gives its new client this long before it starts reading.
constexpr auto server_settle_delay = 100ms;

std::string utf8_of(std::u16string_view text) {
    std::string utf8;
    omra_zast::common::to_utf8(text, utf8);
    return utf8;
}

platform::Wait_limit limit_of(std::uint32_t timeout_ms) {
    if (timeout_ms == BaseNamedPipeImpl::wait_forever) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(timeout_ms);
}

unsigned as_unsigned(std::size_t size) {
    return static_cast<unsigned>(size);
}

// The time left of a server's wait for a client, which a refused client does not renew.
class Client_wait {
public:
    explicit Client_wait(std::uint32_t timeout_ms) : limit_(limit_of(timeout_ms)) {}

    platform::Wait_limit time_left() const {
        if (!limit_) {
            return std::nullopt;
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started_);
        return std::max(*limit_ - elapsed, std::chrono::milliseconds(0));
    }

private:
    const platform::Wait_limit limit_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace

std::shared_ptr<BaseNamedPipe> create_named_pipe(const std::u16string& name,
                                                 bool is_server,
                                                 Pipe_codec codec,
                                                 bool framed) {
    if (name.empty()) {
        VLOG(error, "pipe_name is invalid");
    }
    return std::make_shared<BaseNamedPipeImpl>(name, is_server, codec, framed);
}

BaseNamedPipeImpl::BaseNamedPipeImpl(std::u16string name,
                                     bool is_server,
                                     Pipe_codec codec,
                                     bool framed)
    : name_(std::move(name)),
      log_name_(utf8_of(name_)),
      is_server_(is_server),
      framed_(framed),
      codec_(codec) {}

BaseNamedPipeImpl::~BaseNamedPipeImpl() {
    stop();
}

bool BaseNamedPipeImpl::start(std::uint32_t timeout_ms, bool wait) {
    // A stopped pipe has no one left to end a new thread.
    if (name_.empty() || stopped_ || state_ != State::idle) {
        return false;
    }
    VLOG(trace, "%s Pipe:%s", is_server_ ? "Create" : "Connect", log_name_.c_str());
    timeout_ms_ = timeout_ms;
    if (!stop_event_.valid() || !queue_semaphore_.valid() || !delivered_event_.valid()) {
        VLOG(error, "%s create events failed", log_name_.c_str());
        return false;
    }
    // Made before the server's socket file, so that a failure leaves nothing to undo.
    if (wait) {
        sync_event_.emplace(platform::Io_event::Mode::manual_reset);
        if (!sync_event_->valid()) {
            sync_event_.reset();
            VLOG(error, "create sync event failed");
            return false;
        }
    }
    locate_pipe_file();
    if (is_server_ && !create_pipe()) {
        VLOG(error, "Create pipe %s failed", log_name_.c_str());
        return false;
    }
    state_ = State::connecting;
    connection_thread_ = std::thread(&BaseNamedPipeImpl::connection_loop, this);
    if (!wait) {
        return true;
    }
    sync_event_->wait(limit_of(timeout_ms));
    return is_connected();
}

bool BaseNamedPipeImpl::send(std::string data, bool urgent) {
    if (data.empty()) {
        return false;
    }
    if (data.size() > max_message_size) {
        VLOG(error, "SendData error, data size:%u too large", as_unsigned(data.size()));
        return false;
    }
    const std::size_t size = data.size();
    VLOG(trace, "SendData %s size=%u", log_name_.c_str(), as_unsigned(size));
    std::unique_lock lock(queue_mutex_);
    const std::uint64_t connection = addressed_connection_;
    if (connection <= connections_ended_) {
        VLOG(notice, "%s message for a connection that has ended dropped, size=%u",
             log_name_.c_str(), as_unsigned(size));
        return false;
    }
    Outbox& outbox = outboxes_[connection];
    const bool was_empty = outbox.empty();
    if (!outbox.push(std::move(data), urgent)) {
        refuse_beyond_bound(connection, outbox, size);
        return false;
    }
    lock.unlock();
    // The write thread drains its outbox before it sleeps: only an outbox it may have found
    // empty needs to wake it.
    if (was_empty) {
        queue_semaphore_.set();
    }
    return true;
}

// A peer that leaves this much unread is not reading what it asked for: closing the connection
// tells it plainly (a game connects again and asks again), where dropping one message would
// leave it waiting for an answer that never comes. With no connection to close, the message
// is dropped. Under the queue lock.
void BaseNamedPipeImpl::refuse_beyond_bound(std::uint64_t connection,
                                            const Outbox& outbox,
                                            std::size_t size) {
    if (connection != connections_made_) {
        VLOG(error, "%s outbox full (%u messages, %u bytes) before a connection, size=%u dropped",
             log_name_.c_str(), as_unsigned(outbox.size()), as_unsigned(outbox.bytes()),
             as_unsigned(size));
        return;
    }
    if (closing_for_overflow_) {
        return;
    }
    VLOG(error, "%s outbox full (%u messages, %u bytes): the peer does not read, connection closed",
         log_name_.c_str(), as_unsigned(outbox.size()), as_unsigned(outbox.bytes()));
    closing_for_overflow_ = true;
    if (live_connection_ != nullptr) {
        live_connection_->shut_down();
    }
}

bool BaseNamedPipeImpl::send(const void* data, std::size_t size, bool urgent) {
    if (data == nullptr || size == 0) {
        VLOG(error, "SendData error, input param is invalid");
        return false;
    }
    if (size > max_message_size) {
        VLOG(error, "SendData error, data size:%u too large", as_unsigned(size));
        return false;
    }
    return send(std::string(static_cast<const char*>(data), size), urgent);
}

void BaseNamedPipeImpl::stop() {
    if (stopped_.exchange(true)) {
        return;
    }
    stop_event_.set();
    if (connection_thread_.joinable()) {
        connection_thread_.join();
    }
    listener_ = platform::Local_listener();
    sync_event_.reset();
}

// A runtime directory that cannot be used leaves no file: a server then fails to create its pipe
// and a client never finds one.
void BaseNamedPipeImpl::locate_pipe_file() {
    try {
        pipe_file_ = platform::object_path(pipe_file_prefix + log_name_);
    } catch (const std::exception& error) {
        VLOG(error, "%s runtime directory unusable: %s", log_name_.c_str(), error.what());
        pipe_file_.clear();
    }
}

bool BaseNamedPipeImpl::create_pipe() {
    auto created = platform::Local_listener::listen(pipe_file_);
    if (created.error != 0) {
        VLOG(error, "%s cannot listen on %s, errno:%d", log_name_.c_str(), pipe_file_.c_str(),
             created.error);
        return false;
    }
    listener_ = std::move(created.listener);
    return true;
}

void BaseNamedPipeImpl::connection_loop() {
    const platform::Alternate_signal_stack signal_stack;
    VLOG(notice, "%s enter read thread", log_name_.c_str());
    for (;;) {
        platform::Local_socket connection;
        state_ = State::connecting;
        const bool connected =
            is_server_ ? connect_as_server(connection) : connect_as_client(connection);
        if (!connected) {
            break;
        }
        serve(connection);
        if (!is_server_ || stopped_) {
            break;
        }
    }
    VLOG(notice, "%s exit read thread", log_name_.c_str());
}

bool BaseNamedPipeImpl::connect_as_client(platform::Local_socket& connection) {
    const std::uint32_t started = platform::tick_count();
    for (;;) {
        auto opened = platform::connect_local_socket(pipe_file_);
        if (opened.error == 0 && is_same_user(opened.socket)) {
            VLOG(trace, "%s connected", log_name_.c_str());
            connection = std::move(opened.socket);
            report_result(pipe_error::success);
            return true;
        }
        const Wait_result waited = stop_event_.wait(client_retry_interval);
        if (waited == Wait_result::signaled) {
            VLOG(error, "%s connect canceled", log_name_.c_str());
            return false;
        }
        if (waited == Wait_result::failed) {
            VLOG(error, "%s connect wait failed", log_name_.c_str());
            report_result(pipe_error::broken_pipe);
            return false;
        }
        // Tick counts wrap; the unsigned difference stays right across the wrap.
        if (platform::tick_count() - started >= timeout_ms_) {
            VLOG(error, "%s connect timeout", log_name_.c_str());
            report_result(pipe_error::timeout);
            return false;
        }
    }
}

bool BaseNamedPipeImpl::connect_as_server(platform::Local_socket& connection) {
    const Client_wait client_wait(timeout_ms_);
    // First a look without waiting: a client may have come while nobody was accepting.
    platform::Wait_limit limit = std::chrono::milliseconds(0);
    bool waited = false;
    for (;;) {
        auto accepted = listener_.accept(stop_event_, limit);
        if (accepted.wait == Wait_result::timed_out && !waited) {
            waited = true;
            limit = client_wait.time_left();
            continue;
        }
        if (accepted.wait != Wait_result::signaled) {
            if (accepted.wait == Wait_result::timed_out) {
                VLOG(error, "%s connected timeout", log_name_.c_str());
            }
            report_result(pipe_error::timeout);
            return false;
        }
        if (!accepted.socket.valid()) {
            const std::int32_t code = pipe_error::from_errno(accepted.error);
            VLOG(error, "%s connected failed, last_error:%d", log_name_.c_str(), code);
            report_result(code);
            return false;
        }
        if (!is_same_user(accepted.socket)) {
            waited = true;
            limit = client_wait.time_left();
            continue;
        }
        if (waited) {
            VLOG(trace, "%s connected", log_name_.c_str());
        } else {
            VLOG(trace, "%s already connected", log_name_.c_str());
        }
        connection = std::move(accepted.socket);
        report_result(pipe_error::success);
        stop_event_.wait(server_settle_delay);
        return true;
    }
}

bool BaseNamedPipeImpl::is_same_user(const platform::Local_socket& connection) const {
    const std::optional<std::uint32_t> peer = connection.peer_user_id();
    if (peer == platform::current_user_id()) {
        return true;
    }
    VLOG(error, "%s peer of another user refused, peer_uid:%ld", log_name_.c_str(),
         peer ? static_cast<long>(*peer) : -1L);
    return false;
}

void BaseNamedPipeImpl::report_result(std::int32_t code) {
    std::optional<std::uint64_t> made;
    if (code == pipe_error::success) {
        std::lock_guard lock(queue_mutex_);
        made = ++connections_made_;
        closing_for_overflow_ = false;
    }
    state_ = made ? State::connected : State::connect_failed;
    if (sync_event_) {
        sync_event_->set();
    }
    post_status(&BaseNamedPipeImpl::connected_signal_, code, made);
}

void BaseNamedPipeImpl::serve(const platform::Local_socket& connection) {
    const std::uint64_t number = open_outbox(connection);
    send_sequence_ = 0;
    read_sequence_ = 0;
    writer_stop_ = false;
    std::thread writer(&BaseNamedPipeImpl::write_loop, this, std::cref(connection), number);
    if (const auto reason = read_loop(connection)) {
        state_ = State::disconnected;
        post_status(&BaseNamedPipeImpl::disconnected_signal_,
                    closed_for_overflow() ? pipe_error::outbox_full : *reason, number + 1);
    }
    // The write thread waits on the socket or on the queue: each of these wakes it. It ends
    // before the socket closes, so it never writes to a descriptor reused by someone else.
    connection.shut_down();
    state_ = State::disconnected;
    writer_stop_ = true;
    queue_semaphore_.set();
    writer.join();
    close_outbox(number);
}

// The connection just made becomes the one an overflow closes; one that overflowed before it
// was served is closed at once.
std::uint64_t BaseNamedPipeImpl::open_outbox(const platform::Local_socket& connection) {
    std::lock_guard lock(queue_mutex_);
    live_connection_ = &connection;
    if (closing_for_overflow_) {
        connection.shut_down();
    }
    return connections_made_;
}

// What the connection left unwritten goes with it, and so does anything its owner still sends
// it: none of it is meant for the next peer.
void BaseNamedPipeImpl::close_outbox(std::uint64_t connection) {
    std::size_t dropped = 0;
    std::lock_guard lock(queue_mutex_);
    live_connection_ = nullptr;
    connections_ended_ = connection;
    while (!outboxes_.empty() && outboxes_.begin()->first <= connection) {
        dropped += outboxes_.begin()->second.size();
        outboxes_.erase(outboxes_.begin());
    }
    if (dropped != 0) {
        VLOG(notice, "%s %u messages left unwritten by the ended connection dropped",
             log_name_.c_str(), as_unsigned(dropped));
    }
}

bool BaseNamedPipeImpl::closed_for_overflow() {
    std::lock_guard lock(queue_mutex_);
    return closing_for_overflow_;
}

// The messages that one receive brought go to the main thread together, before the next read
// that may wait, so none waits behind the peer's silence.
std::optional<std::int32_t> BaseNamedPipeImpl::read_loop(const platform::Local_socket& connection) {
    Message_reader reader(connection, stop_event_, framed_, max_message_size);
    std::vector<std::string> messages;
    std::optional<std::int32_t> reason;
    while (!stopped_) {
        if (!messages.empty() && !reader.has_whole_message()) {
            post_data(std::exchange(messages, {}));
            if (!wait_for_delivery_room()) {
                break;
            }
        }
        const Message_reader::Outcome outcome = reader.read();
        if (const auto* end = std::get_if<Message_reader::Connection_end>(&outcome)) {
            reason = end->reason;
            break;
        }
        if (auto message = take_message(std::get<std::span<const std::byte>>(outcome))) {
            messages.push_back(std::move(*message));
        }
    }
    if (!messages.empty()) {
        post_data(std::move(messages));
    }
    return reason;
}

// False when the pipe was stopped (or the wait failed) meanwhile.
bool BaseNamedPipeImpl::wait_for_delivery_room() {
    while (undelivered_ >= max_undelivered) {
        const Wait_result woken = delivered_event_.wait_or_stop(stop_event_, std::nullopt);
        if (woken == Wait_result::stopped) {
            return false;
        }
        if (woken != Wait_result::signaled) {
            VLOG(error, "%s delivery wait failed, wait_result=%d", log_name_.c_str(),
                 static_cast<int>(woken));
            return false;
        }
    }
    return true;
}

std::optional<std::string> BaseNamedPipeImpl::take_message(std::span<const std::byte> payload) {
    const unsigned size = as_unsigned(payload.size());
    VLOG(trace, "recv size=%u", size);
    if (payload.empty()) {
        VLOG(error, "read error pkg_size:%u", size);
        return std::nullopt;
    }
    VLOG(trace, "sequence read read_seq:%u, pkg_size:%u", read_sequence_, size);
    ++read_sequence_;
    const char* bytes = reinterpret_cast<const char*>(payload.data());
    std::string message;
    if (codec_) {
        codec_(message, bytes, payload.size(), codec_after_read);
    } else {
        message.assign(bytes, payload.size());
    }
    return message;
}

void BaseNamedPipeImpl::write_loop(const platform::Local_socket& connection, std::uint64_t number) {
    const platform::Alternate_signal_stack signal_stack;
    VLOG(notice, "%s enter write thread", log_name_.c_str());
    for (auto messages = next_messages(number); !messages.empty();
         messages = next_messages(number)) {
        if (!write_messages(connection, std::move(messages))) {
            break;
        }
    }
    VLOG(notice, "%s exit write thread", log_name_.c_str());
}

// The connection's front messages, as many as one write takes, sleeping until one is queued;
// none when the write thread is to end.
std::vector<std::string> BaseNamedPipeImpl::next_messages(std::uint64_t connection) {
    for (;;) {
        if (writer_stop_) {
            return {};
        }
        {
            std::lock_guard lock(queue_mutex_);
            const auto outbox = outboxes_.find(connection);
            if (outbox != outboxes_.end() && !outbox->second.empty()) {
                return outbox->second.take_front(messages_per_write);
            }
        }
        const Wait_result woken = queue_semaphore_.wait_or_stop(stop_event_, std::nullopt);
        if (woken == Wait_result::stopped) {
            return {};
        }
        if (woken != Wait_result::signaled) {
            VLOG(error, "wait_result=%d", static_cast<int>(woken));
            return {};
        }
    }
}

// The messages' records (a framed message's length record, then its payload) leave in one
// call, in queue order.
bool BaseNamedPipeImpl::write_messages(const platform::Local_socket& connection,
                                       std::vector<std::string> messages) {
    std::vector<Frame_length_record> lengths;
    lengths.reserve(messages.size());
    std::vector<std::span<const std::byte>> records;
    records.reserve(2 * messages.size());
    for (std::string& message : messages) {
        VLOG(trace, "write %s size=%u", log_name_.c_str(), as_unsigned(message.size()));
        if (codec_) {
            std::string encoded;
            codec_(encoded, message.data(), message.size(), codec_before_write);
            message = std::move(encoded);
        }
        const auto payload = std::as_bytes(std::span(message));
        if (framed_) {
            VLOG(trace, "sequence write send_seq:%u, data_size:%u", send_sequence_,
                 as_unsigned(payload.size()));
            ++send_sequence_;
            records.emplace_back(lengths.emplace_back(encode_frame_length(payload.size())));
        }
        records.push_back(payload);
    }
    return check_written(connection.send_records(records, stop_event_), records);
}

bool BaseNamedPipeImpl::check_written(const platform::Batch_result& written,
                                      std::span<const std::span<const std::byte>> records) const {
    if (written.wait != Wait_result::signaled) {
        VLOG(error, "write failed wait_result=%d", static_cast<int>(written.wait));
        return false;
    }
    // A framed message's length record sits at each even place.
    const bool length_failed = framed_ && written.records % 2 == 0;
    if (written.error != 0) {
        const std::int32_t code = pipe_error::from_errno(written.error);
        if (code == pipe_error::broken_pipe) {
            VLOG(notice, "pipe broken");
        } else if (length_failed) {
            VLOG(error, "write failed error=%d", code);
        } else {
            VLOG(error, "write failed error=%u", static_cast<unsigned>(code));
        }
        return false;
    }
    if (written.partial_size) {
        VLOG(error, "write data mismatch data_size:%u, written_size:%u",
             as_unsigned(records[written.records].size()), as_unsigned(*written.partial_size));
        return false;
    }
    return true;
}

// The owner learns of a connection and of its end through these signals, so the connection
// its messages are meant for changes as it has them, not sooner.
void BaseNamedPipeImpl::post_status(Status_signal BaseNamedPipeImpl::*signal,
                                    std::int32_t code,
                                    std::optional<std::uint64_t> addressed_after) {
    omra_zast::common::async_task_mgr().post_to_main(
        [weak_self = weak_from_this(), signal, code, addressed_after] {
            if (const auto self = weak_self.lock()) {
                if (addressed_after) {
                    self->address_connection(*addressed_after);
                }
                ((*self).*signal).emit(self, code);
            }
        });
}

void BaseNamedPipeImpl::address_connection(std::uint64_t connection) {
    std::lock_guard lock(queue_mutex_);
    addressed_connection_ = std::max(addressed_connection_, connection);
}

// Each message is its own emission, in the order read.
void BaseNamedPipeImpl::post_data(std::vector<std::string> messages) {
    undelivered_ += messages.size();
    omra_zast::common::async_task_mgr().post_to_main(
        [weak_self = weak_from_this(), messages = std::move(messages)] {
            if (const auto self = weak_self.lock()) {
                for (const std::string& message : messages) {
                    self->data_signal_.emit(self, message);
                }
                self->note_delivered(messages.size());
            }
        });
}

// Only a delivery that brings the count back under the bound may find the read thread waiting.
void BaseNamedPipeImpl::note_delivered(std::size_t count) {
    if (undelivered_.fetch_sub(count) >= max_undelivered) {
        delivered_event_.set();
    }
}

}  // namespace base
