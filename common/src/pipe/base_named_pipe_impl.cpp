#include "pipe/base_named_pipe_impl.h"

#include <platform/runtime_dir.h>

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>
#include <variant>

#include "logging/log.h"
#include "pipe/pipe_error.h"
#include "tasks/async_task_mgr.h"
#include "text/text_convert.h"

namespace base {

namespace {

using namespace std::chrono_literals;
using platform::Wait_result;

constexpr char pipe_file_prefix[] = "brask_base_pipe";

// Between two attempts of a client to open the pipe.
constexpr auto client_retry_interval = 100ms;
// A server gives its new client this long before it starts reading.
constexpr auto server_settle_delay = 100ms;

std::string utf8_of(std::u16string_view text) {
    std::string utf8;
    omra_zast::common::to_utf8(text, utf8);
    return utf8;
}

unsigned as_unsigned(std::size_t size) {
    return static_cast<unsigned>(size);
}

// The loop's wait in whole milliseconds, rounded up so that a timer is never served early.
std::uint32_t ms_until(std::chrono::steady_clock::time_point when) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(when - std::chrono::steady_clock::now());
    return static_cast<std::uint32_t>(
        std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, UINT32_MAX - 1));
}

// What the loop's last wait saw on `fd`; everything when it did not wait since the last pass
// or did not watch `fd`, so that the pipe looks for itself.
short seen_on(int fd, std::span<const pollfd> polled) {
    const auto entry =
        std::ranges::find_if(polled, [fd](const pollfd& watched) { return watched.fd == fd; });
    return entry == polled.end() ? static_cast<short>(POLLIN | POLLOUT) : entry->revents;
}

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
    if (name_.empty() || stopped_ || state_ != State::idle) {
        return false;
    }
    VLOG(trace, "%s Pipe:%s", is_server_ ? "Create" : "Connect", log_name_.c_str());
    timeout_ms_ = timeout_ms;
    locate_pipe_file();
    if (is_server_ && !create_pipe()) {
        VLOG(error, "Create pipe %s failed", log_name_.c_str());
        return false;
    }
    state_ = State::connecting;
    if (timeout_ms != wait_forever) {
        give_up_at_ = Clock::now() + std::chrono::milliseconds(timeout_ms);
    }
    next_attempt_at_ = Clock::now();
    wait_source_id_ = platform::add_wait_source(*this);
    return !wait || wait_for_connection();
}

// Start's wait, on the loop's thread: the loop runs again once it is over, and the owner hears
// of the result then, as of any other.
bool BaseNamedPipeImpl::wait_for_connection() {
    if (is_server_) {
        accept_client(time_left());
        give_up_when_late();
        return is_connected();
    }
    while (!connect_as_client()) {
        give_up_when_late();
        if (state_ != State::connecting) {
            return false;
        }
        std::this_thread::sleep_for(client_retry_interval);
    }
    return true;
}

bool BaseNamedPipeImpl::send(std::string data, bool urgent) {
    if (data.empty()) {
        return false;
    }
    if (data.size() > max_message_size) {
        VLOG(error, "SendData error, data size:%u too large", as_unsigned(data.size()));
        return false;
    }
    if (std::this_thread::get_id() != owner_thread_) {
        post_send(std::move(data), urgent);
        return true;
    }
    return send_on_owner_thread(data, &data, urgent);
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
    const std::string_view message(static_cast<const char*>(data), size);
    if (std::this_thread::get_id() != owner_thread_) {
        post_send(std::string(message), urgent);
        return true;
    }
    return send_on_owner_thread(message, nullptr, urgent);
}

bool BaseNamedPipeImpl::send_on_owner_thread(std::string_view message,
                                             std::string* owned,
                                             bool urgent) {
    const std::size_t size = message.size();
    VLOG(trace, "SendData %s size=%u", log_name_.c_str(), as_unsigned(size));
    if (!connection_) {
        if (!outbox_for_next_.push(owned != nullptr ? std::move(*owned) : std::string(message),
                                   urgent)) {
            VLOG(error,
                 "%s outbox full (%u messages, %u bytes) before a connection, size=%u dropped",
                 log_name_.c_str(), as_unsigned(outbox_for_next_.size()),
                 as_unsigned(outbox_for_next_.bytes()), as_unsigned(size));
            return false;
        }
        return true;
    }
    if (closing_for_overflow_ || connection_->write_failed()) {
        VLOG(notice, "%s message for a connection that has ended dropped, size=%u",
             log_name_.c_str(), as_unsigned(size));
        return false;
    }
    switch (connection_->send(message, owned, urgent)) {
        case Pipe_connection::Send::done:
            return true;
        case Pipe_connection::Send::outbox_full:
            close_for_overflow();
            return false;
        case Pipe_connection::Send::write_failed:
            return false;
    }
    return false;
}

// The connection belongs to the loop's thread; another thread's message joins it there, behind
// what that thread posted before.
void BaseNamedPipeImpl::post_send(std::string data, bool urgent) {
    omra_zast::common::async_task_mgr().post_to_main(
        [weak_self = weak_from_this(), data = std::move(data), urgent]() mutable {
            if (const auto self = weak_self.lock()) {
                self->send(std::move(data), urgent);
            }
        });
}

// A peer that leaves this much unread is not reading what it asked for: closing the connection
// tells it plainly (a game connects again and asks again), where dropping one message would
// leave it waiting for an answer that never comes. The loop's next pass ends the connection.
void BaseNamedPipeImpl::close_for_overflow() {
    if (closing_for_overflow_) {
        return;
    }
    const Outbox& outbox = connection_->outbox();
    VLOG(error, "%s outbox full (%u messages, %u bytes): the peer does not read, connection closed",
         log_name_.c_str(), as_unsigned(outbox.size()), as_unsigned(outbox.bytes()));
    closing_for_overflow_ = true;
    connection_->shut_down();
}

void BaseNamedPipeImpl::stop() {
    if (std::exchange(stopped_, true)) {
        return;
    }
    if (wait_source_id_) {
        platform::remove_wait_source(*wait_source_id_);
    }
    connection_.reset();
    listener_ = platform::Local_listener();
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

std::optional<std::uint32_t> BaseNamedPipeImpl::prepare(std::vector<pollfd>& fds) {
    if (result_to_report_ || closing_for_overflow_) {
        return 0;
    }
    if (state_ == State::connecting) {
        if (is_server_) {
            fds.push_back(pollfd{listener_.native_handle(), POLLIN, 0});
        }
        std::optional<std::uint32_t> limit;
        if (give_up_at_) {
            limit = ms_until(*give_up_at_);
        }
        if (!is_server_) {
            limit = std::min(limit.value_or(UINT32_MAX), ms_until(next_attempt_at_));
        }
        return limit;
    }
    if (!connection_) {
        return std::nullopt;
    }
    const bool reading = Clock::now() >= read_from_;
    if (reading && connection_->holds_records()) {
        return 0;
    }
    const short events =
        static_cast<short>((reading ? POLLIN : 0) | (connection_->wants_to_write() ? POLLOUT : 0));
    if (events != 0) {
        fds.push_back(pollfd{connection_->descriptor(), events, 0});
    }
    return reading ? std::nullopt : std::optional(ms_until(read_from_));
}

void BaseNamedPipeImpl::dispatch(std::span<const pollfd> polled, std::uint32_t) {
    // A slot may drop the owner's last reference to the pipe.
    const auto self = shared_from_this();
    if (!emit_reported_result(self)) {
        return;
    }
    if (state_ == State::connecting) {
        if (is_server_) {
            if ((seen_on(listener_.native_handle(), polled) & POLLIN) != 0) {
                accept_client(std::chrono::milliseconds(0));
            }
        } else if (Clock::now() >= next_attempt_at_ && !connect_as_client()) {
            next_attempt_at_ = Clock::now() + client_retry_interval;
        }
        if (state_ == State::connecting) {
            give_up_when_late();
        }
        if (!emit_reported_result(self)) {
            return;
        }
    }
    if (connection_) {
        serve_connection(self, seen_on(connection_->descriptor(), polled));
    }
}

// False when the owner stopped the pipe meanwhile.
bool BaseNamedPipeImpl::emit_reported_result(const std::shared_ptr<BaseNamedPipeImpl>& self) {
    if (const auto code = std::exchange(result_to_report_, std::nullopt)) {
        connected_signal_.emit(self, *code);
    }
    return !stopped_;
}

// One attempt; true when it made the connection.
bool BaseNamedPipeImpl::connect_as_client() {
    auto opened = platform::connect_local_socket(pipe_file_);
    if (opened.error != 0 || !is_same_user(opened.socket)) {
        return false;
    }
    open_connection(std::move(opened.socket));
    return true;
}

// Takes a client of this user, waiting for one up to `limit`; a client of another user is
// refused and does not renew the wait.
void BaseNamedPipeImpl::accept_client(platform::Wait_limit limit) {
    for (;;) {
        auto accepted = listener_.accept(limit);
        if (accepted.wait != Wait_result::signaled) {
            return;
        }
        if (!accepted.socket.valid()) {
            const std::int32_t code = pipe_error::from_errno(accepted.error);
            VLOG(error, "%s connected failed, last_error:%d", log_name_.c_str(), code);
            report_result(code);
            return;
        }
        if (is_same_user(accepted.socket)) {
            open_connection(std::move(accepted.socket));
            return;
        }
        if (limit) {
            limit = std::min(*limit, time_left().value_or(*limit));
        }
    }
}

void BaseNamedPipeImpl::give_up_when_late() {
    if (state_ != State::connecting || !give_up_at_ || Clock::now() < *give_up_at_) {
        return;
    }
    VLOG(error, "%s %s", log_name_.c_str(), is_server_ ? "connected timeout" : "connect timeout");
    report_result(pipe_error::timeout);
}

platform::Wait_limit BaseNamedPipeImpl::time_left() const {
    if (!give_up_at_) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(ms_until(*give_up_at_));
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

// What the owner sent meanwhile goes first on the new connection.
void BaseNamedPipeImpl::open_connection(platform::Local_socket socket) {
    VLOG(trace, "%s connected", log_name_.c_str());
    connection_ =
        std::make_unique<Pipe_connection>(std::move(socket), framed_, codec_, max_message_size,
                                          log_name_, std::exchange(outbox_for_next_, Outbox()));
    read_from_ = is_server_ ? Clock::now() + server_settle_delay : Clock::now();
    report_result(pipe_error::success);
}

void BaseNamedPipeImpl::report_result(std::int32_t code) {
    state_ = code == pipe_error::success ? State::connected : State::connect_failed;
    result_to_report_ = code;
}

void BaseNamedPipeImpl::serve_connection(const std::shared_ptr<BaseNamedPipeImpl>& self,
                                         short seen) {
    if (closing_for_overflow_) {
        end_connection(self, pipe_error::outbox_full);
        return;
    }
    if ((seen & POLLOUT) != 0 && connection_->wants_to_write()) {
        connection_->flush();
    }
    const bool readable =
        (seen & (POLLIN | POLLHUP | POLLERR)) != 0 || connection_->holds_records();
    if (readable && Clock::now() >= read_from_) {
        deliver_messages(self);
    }
}

// Each message is its own emission, in the order read. The owner may send, stop the pipe or
// let it go from a slot; the message read is the pass's own, so a slot that runs the loop again
// does not have it overwritten.
void BaseNamedPipeImpl::deliver_messages(const std::shared_ptr<BaseNamedPipeImpl>& self) {
    std::string message;
    for (std::size_t taken = 0; taken < max_messages_per_pass; ++taken) {
        const Pipe_connection::Read read = connection_->read_message(message);
        if (const auto* end = std::get_if<Message_reader::Connection_end>(&read)) {
            end_connection(self, closing_for_overflow_ ? pipe_error::outbox_full : end->reason);
            return;
        }
        if (!std::holds_alternative<Pipe_connection::Message_taken>(read)) {
            return;
        }
        if (!message.empty()) {
            data_signal_.emit(self, message);
        }
        // Once the socket was found empty, the loop's poll tells when more has come.
        if (stopped_ || closing_for_overflow_ || connection_->emptied_socket()) {
            return;
        }
    }
}

// What the connection left unwritten goes with it: none of it is meant for the next peer. A
// server then waits for its next client.
void BaseNamedPipeImpl::end_connection(const std::shared_ptr<BaseNamedPipeImpl>& self,
                                       std::int32_t reason) {
    if (const std::size_t dropped = connection_->unwritten(); dropped != 0) {
        VLOG(notice, "%s %u messages left unwritten by the ended connection dropped",
             log_name_.c_str(), as_unsigned(dropped));
    }
    connection_.reset();
    closing_for_overflow_ = false;
    state_ = is_server_ ? State::connecting : State::disconnected;
    if (is_server_) {
        give_up_at_.reset();
        if (timeout_ms_ != wait_forever) {
            give_up_at_ = Clock::now() + std::chrono::milliseconds(timeout_ms_);
        }
    }
    disconnected_signal_.emit(self, reason);
}

}  // namespace base
