/*
 * Owns one launcher session. The constructor binds the pipe's server socket, starts the helper,
 * waits for its connection and, when asked, forks a keeper. Once the helper hangs up, sends a
 * malformed message or break_pipe is called, connection_ is reset; later sends then return false
 * and receives return nothing without touching the socket, so a scenario can go on after the pipe
 * is gone. wait_for, pass_time and finish each call receive in a loop against a deadline, so every
 * frame that arrives is logged. finish comes last: it polls for the helper's exit and kills the
 * helper when it overruns.
 */
#include "launcher_session.h"

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <utility>

#include "frame_text.h"
#include "platform/clock.h"

namespace launcher_sim {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Clamps at zero so that a deadline already past gives a zero wait, never a negative one; the
// loops below treat zero as their signal to stop.
milliseconds time_left(Clock::time_point deadline) {
    return std::max(milliseconds(0),
                    std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
}

}  // namespace

Launcher_session::Launcher_session(const Session_options& options)
    : log_(options.log), server_(launcher_pipe_path()) {
    helper_ =
        std::make_unique<Helper_process>(options.helper, options.account, options.helper_output);
    note("helper started pid=" + std::to_string(helper_->pid()));
    connection_ = server_.accept_client(options.connect_timeout);
    if (!connection_)
        throw std::runtime_error("the helper did not connect within " +
                                 std::to_string(options.connect_timeout.count()) + " ms");
    note("helper connected");
    // The fork happens after the accept, so the keeper inherits the connected descriptor; it is
    // given the listening descriptor so that it can close its copy.
    if (options.hold_pipe)
        keeper_ = std::make_unique<Link_keeper>(server_.fd(), helper_->pid());
}

void Launcher_session::note(const std::string& line) {
    if (log_)
        *log_ << line << std::endl;
}

std::uint32_t Launcher_session::next_msg_id() {
    // Taking the larger of the tick count and the last id plus one keeps ids rising: two frames in
    // tick 5000 get 5000 and 5001, and a later tick of 5003 brings the id back to the tick.
    last_msg_id_ = std::max(platform::tick_count(), last_msg_id_ + 1);
    return last_msg_id_;
}

bool Launcher_session::send(const Frame& frame) {
    if (!connection_)
        return false;
    note(frame_line("send", frame));
    if (!connection_->send_message(encode_frame(frame))) {
        // A failed write counts as the helper having gone, so the connection is dropped and later
        // calls fail at once.
        close_connection("pipe closed by the helper");
        return false;
    }
    return true;
}

bool Launcher_session::send_command(std::string cmd, std::string body) {
    Frame frame;
    frame.msg_id = next_msg_id();
    frame.cmd = std::move(cmd);
    frame.body = std::move(body);
    return send(frame);
}

std::optional<Frame> Launcher_session::receive(milliseconds timeout) {
    if (!connection_)
        return std::nullopt;
    auto received = connection_->receive_message(timeout);
    switch (received.status) {
        case Connection::Receive_status::timeout:
            return std::nullopt;
        case Connection::Receive_status::closed:
            close_connection("pipe closed by the helper");
            return std::nullopt;
        // Unlike a time-out, a malformed transport message ends the connection.
        case Connection::Receive_status::malformed:
            close_connection("malformed message from the helper; pipe closed");
            return std::nullopt;
        case Connection::Receive_status::message:
            break;
    }
    auto frame = decode_frame(received.payload);
    // A payload that arrives whole but fails to decode is only logged with its bytes; the
    // connection stays open.
    if (!frame) {
        note("recv malformed frame size=" + std::to_string(received.payload.size()) +
             " bytes=" + escape_bytes(received.payload));
        return std::nullopt;
    }
    note(frame_line("recv", *frame));
    return frame;
}

std::optional<Frame> Launcher_session::wait_for(const std::string& cmd, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (connection_) {
        // `left` is taken before the receive, so once the deadline has passed one last zero-length
        // receive still picks up a frame that is already waiting, and then the loop stops.
        const milliseconds left = time_left(deadline);
        auto frame = receive(left);
        if (frame && frame->cmd == cmd)
            return frame;
        if (left == milliseconds(0))
            break;
    }
    return std::nullopt;
}

void Launcher_session::pass_time(milliseconds duration) {
    const auto deadline = Clock::now() + duration;
    // The loop stops early if the pipe drops; sleep_until then covers what remains, so pass_time
    // always lasts the full duration.
    for (milliseconds left = duration; connection_ && left > milliseconds(0);
         left = time_left(deadline))
        receive(left);
    std::this_thread::sleep_until(deadline);
}

void Launcher_session::break_pipe() {
    if (connection_) {
        connection_->shut_down();
        close_connection("pipe broken by the launcher");
    }
}

void Launcher_session::close_connection(const std::string& why) {
    connection_.reset();
    note(why);
}

std::optional<int> Launcher_session::finish(milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Checked before the deadline, so a helper that has already exited is reported even with a
        // zero time-out.
        if (const auto status = helper_->wait_for_exit(milliseconds(0))) {
            note("helper exit status " + std::to_string(*status));
            return status;
        }
        const milliseconds left = time_left(deadline);
        if (left == milliseconds(0))
            break;
        // Working in 20 ms slices means an exit is noticed within about 20 ms, while frames are
        // still logged as they arrive.
        const milliseconds slice = std::min(left, milliseconds(20));
        if (connection_)
            receive(slice);
        else
            std::this_thread::sleep_for(slice);
    }
    // Reached only after the deadline. Returning nothing makes any caller's comparison with 0
    // fail.
    helper_->kill();
    note("helper still running after " + std::to_string(timeout.count()) + " ms; killed");
    return std::nullopt;
}

}  // namespace launcher_sim
