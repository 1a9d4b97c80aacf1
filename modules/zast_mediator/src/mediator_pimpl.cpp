/*
 * Links the application to the launcher over a named pipe and watches the parent process. Incoming
 * frames pass through OnPipeData, which checks the header and body size, hands the command, body
 * and param to dispatch, and answers with "sys_pa_reply_from" when a reply is asked for. Every
 * outgoing frame goes through send_frame, which refuses bodies of 51200 bytes or more and fails
 * while no pipe is attached. A broken pipe or a lost parent asks the application to exit, and the
 * first tick in the process sends "sys_standby".
 */
#include "mediator_pimpl.h"

#include <climits>

#include "app/application.h"
#include "command_body.h"
#include "logging/log.h"
#include "platform/clock.h"

namespace omra_zast::zast_mediator {
namespace {

constexpr char16_t launcher_pipe_name[] = u"BFB0BBD57A19401DAEFB83ECD3338B22";
constexpr std::uint32_t connect_timeout_ms = 1000;
constexpr double parent_check_interval_ms = 1000;

// The launcher hears "sys_standby" once per process, however many mediators there are.
bool standby_sent = false;

}  // namespace

// Does nothing when there is no current application.
void Zast_mediator::Pimpl::request_app_exit() {
    if (auto* application = common::current_application())
        application->exit_app(0);
}

Zast_mediator::Pimpl::Pimpl(std::uint32_t parent_pid) {
    watch_parent(parent_pid);
}

// Takes over a watch made elsewhere instead of opening one from the raw pid.
Zast_mediator::Pimpl::Pimpl(platform::Parent_watch parent)
    : parent_pid_(static_cast<std::uint32_t>(parent.pid)), parent_watch_(std::move(parent.watch)) {
    wait_for_parent_exit();
}

void Zast_mediator::Pimpl::wait_for_parent_exit() {
    // Reset first, so that the old source, which holds `this`, is gone before a new one is made,
    // or stays gone when the watch is invalid.
    parent_exit_source_.reset();
    // An invalid watch gets no source; check_parent is then reached only from tick, which treats
    // the invalid watch as a parent exit.
    if (parent_watch_->valid())
        parent_exit_source_ =
            std::make_unique<Parent_exit_source>(parent_watch_->fd(), [this] { check_parent(); });
}

void Zast_mediator::Pimpl::open_pipe() {
    attach_pipe(base::create_named_pipe(launcher_pipe_name, false, nullptr, true));
    // Connects from the main loop, which goes on meanwhile: what is sent before the launcher
    // answers waits for the connection. A launcher that is not there is noticed by the parent
    // watch, so the result is only logged when it arrives.
    pipe_->start(connect_timeout_ms, false);
}

void Zast_mediator::Pimpl::attach_pipe(std::shared_ptr<base::BaseNamedPipe> pipe) {
    pipe_ = std::move(pipe);
    pipe_->connected_signal().connect(this, &Pimpl::OnPipeConnected);
    pipe_->data_signal().connect(this, &Pimpl::OnPipeData);
    pipe_->disconnected_signal().connect(this, &Pimpl::OnPipeBroken);
}

void Zast_mediator::Pimpl::close_pipe() {
    // Stopped before release, so the pipe ends its connection before it is let go.
    if (pipe_) {
        pipe_->stop();
        pipe_.reset();
    }
}

void Zast_mediator::Pimpl::add_listener(std::shared_ptr<IZAST_listener> listener) {
    listeners_.push_back(std::move(listener));
}

void Zast_mediator::Pimpl::drop_listeners() {
    listeners_.clear();
}

void Zast_mediator::Pimpl::OnPipeConnected(std::shared_ptr<base::BaseNamedPipe>,
                                           std::int32_t result) {
    VLOG_FMT(notice, "[Zast_mediator]OnPipeConnected, result:{}", result);
}

void Zast_mediator::Pimpl::OnPipeBroken(std::shared_ptr<base::BaseNamedPipe>, std::int32_t) {
    VLOG_FMT(notice, "[Zast_mediator]OnPipeBroken");
    // Listeners are not told here; only check_parent calls on_parent_exit.
    request_app_exit();
}

void Zast_mediator::Pimpl::OnPipeData(std::shared_ptr<base::BaseNamedPipe>,
                                      const std::string& message) {
    // A message too short for a header is dropped, with no dispatch and no reply.
    if (message.size() < frame_header_size) {
        VLOG_FMT(error,
                 "[Zast_mediator]OnPipeData, recv data too small, header_size:{}, recv_size:{}",
                 frame_header_size, message.size());
        return;
    }
    const Frame_header header = read_frame_header(message);
    const std::size_t body_room = message.size() - frame_header_size;
    // A 158-byte message leaves 50 bytes of body room: a header body_size of 60 is dropped, while
    // 40 is read and the trailing 10 bytes are ignored.
    if (header.body_size > body_room) {
        VLOG_FMT(error,
                 "[Zast_mediator]OnPipeData, data truncation - max body size:{}, size in header:{}",
                 body_room, header.body_size);
        return;
    }
    const std::string body = message.substr(frame_header_size, header.body_size);
    VLOG_FMT(trace, "[Zast_mediator]OnPipeData, recv data - cmd:{}, data:{}", header.cmd, body);
    dispatch(header.cmd, body, header.param);
    // The reply comes after dispatch, only when need_reply is exactly 1, and carries the received
    // msg_id.
    if (header.need_reply == 1)
        send_reply(header.cmd, header.msg_id);
}

bool Zast_mediator::Pimpl::send_frame(std::string_view cmd,
                                      std::string_view body,
                                      std::uint32_t param,
                                      std::uint32_t msg_id) {
    // Checked before the pipe, so an oversized body is logged even when there is no pipe.
    if (body.size() >= frame_body_limit) {
        VLOG_FMT(error, "[Zast_mediator]send_command, body too large, cmd={}, body_size={}", cmd,
                 body.size());
        return false;
    }
    if (!pipe_)
        return false;
    // Outgoing frames never ask the launcher for a reply.
    return pipe_->send(
        build_frame({.cmd = cmd, .body = body, .need_reply = 0, .msg_id = msg_id, .param = param}));
}

bool Zast_mediator::Pimpl::send_data_command(std::string_view cmd,
                                             const Json::Value& data,
                                             std::uint32_t msg_id) {
    return send_frame(cmd, styled_body(data), 0, msg_id);
}

void Zast_mediator::Pimpl::send_reply(const std::string& cmd, std::uint32_t msg_id) {
    Json::Value data(Json::objectValue);
    data["cmd_nane"] = cmd;
    send_data_command("sys_pa_reply_from", data, msg_id);
}

bool Zast_mediator::Pimpl::send_command(const std::string& cmd,
                                        const std::string& body,
                                        std::uint32_t param) {
    // The current tick count serves as the message id.
    return send_frame(cmd, body, param, platform::tick_count());
}

bool Zast_mediator::Pimpl::start_game() {
    VLOG_FMT(notice, "[Zast_mediator]start_game");
    return send_frame("sys_start_game", {}, 0, platform::tick_count());
}

bool Zast_mediator::Pimpl::switch_zone(std::uint32_t zone_id) {
    VLOG_FMT(notice, "[Zast_mediator]switch_zone, rund_zone:{}", zone_id);
    if (zone_id == UINT32_MAX) {
        VLOG_FMT(error, "[Zast_mediator]switch_zone rund_zone error");
        return false;
    }
    Json::Value data(Json::objectValue);
    // Written as an unsigned JSON value, so ids above INT_MAX keep their value.
    data["zone_id"] = Json::UInt(zone_id);
    return send_data_command("sys_switch_zone", data, platform::tick_count());
}

void Zast_mediator::Pimpl::tick(double ms_since_start) {
    // Only the first tick in the process sends standby; it also starts the parent check clock, so
    // the first check waits a full interval.
    if (!standby_sent) {
        standby_sent = true;
        Json::Value data(Json::objectValue);
        data["sys_value"] = 0;
        send_data_command("sys_standby", data, platform::tick_count());
        last_parent_check_ = ms_since_start;
    }
    // With standby sent at 0 ms, a tick at 1000 ms returns here, and one at 1000.5 ms checks the
    // parent and moves the clock to 1000.5.
    if (ms_since_start - last_parent_check_ <= parent_check_interval_ms)
        return;
    last_parent_check_ = ms_since_start;
    check_parent();
}

// A pidfd taken now cannot be fooled later by another process reusing the id.
void Zast_mediator::Pimpl::watch_parent(std::uint32_t parent_pid) {
    parent_pid_ = parent_pid;
    // A pid above INT_MAX is passed as -1 instead of wrapping to a negative pid.
    const int pid = parent_pid <= INT_MAX ? static_cast<int>(parent_pid) : -1;
    parent_watch_ = std::make_unique<platform::Process_watch>(pid);
    wait_for_parent_exit();
}

std::optional<double> Zast_mediator::Pimpl::next_tick_due(double ms_since_start) const {
    // Before standby, a tick is due at once.
    if (!standby_sent)
        return ms_since_start;
    // A valid watch reports the exit through its source, so no timed tick is needed.
    if (parent_watch_->valid())
        return std::nullopt;
    // The tick checks once more than the interval has passed.
    return last_parent_check_ + parent_check_interval_ms + 1;
}

void Zast_mediator::Pimpl::check_parent() {
    // An invalid watch counts as a parent that has already exited.
    if (!parent_watch_->valid()) {
        VLOG_FMT(notice, "[Zast_mediator] parent exit");
    } else if (parent_watch_->has_exited()) {
        VLOG_FMT(notice, "[Zast_mediator] parent exit too");
    } else {
        return;
    }
    // Listeners hear on_parent_exit before the application is asked to exit.
    notify_listeners([](IZAST_listener& listener) { listener.on_parent_exit(); });
    request_app_exit();
}

}  // namespace omra_zast::zast_mediator
