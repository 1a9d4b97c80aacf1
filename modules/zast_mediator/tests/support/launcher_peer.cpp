/*
 * Plays the launcher's end of the pipe in the mediator's tests, on the same thread as the
 * mediator. Every wait loop pumps the wait sources and the main-thread task queue between
 * receives, since the mediator only connects, reads and answers from there. exchange uses a
 * heartbeat that asks for a reply as a barrier: the mediator works through messages in order, so
 * everything before that reply belongs to the frame sent first.
 */
#include "support/launcher_peer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <stdexcept>
#include <thread>

#include "platform/message_queue.h"
#include "tasks/async_task_mgr.h"

namespace zast_mediator_test {
namespace {

// One slice bounds each accept attempt, each receive attempt and each sleep between pumping
// rounds.
constexpr auto receive_slice = 5ms;

std::filesystem::path make_runtime_dir() {
    // mkdtemp fills in the trailing XXXXXX in place, so pattern becomes the path of the directory
    // it made.
    std::string pattern = (std::filesystem::temp_directory_path() / "velk-med-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    ::setenv("VELK_RUNTIME_DIR", pattern.c_str(), 1);
    return pattern;
}

}  // namespace

Frame launcher_frame(std::string cmd, std::string body, std::uint32_t need_reply) {
    Frame frame;
    frame.cmd = std::move(cmd);
    frame.body = std::move(body);
    frame.need_reply = need_reply;
    // Every frame built here carries the same fixed id; exchange overrides it for its own sync
    // request.
    frame.msg_id = 4242;
    return frame;
}

Launcher_peer::Launcher_peer() : runtime_dir_(make_runtime_dir()) {
    server_.emplace(launcher_sim::launcher_pipe_path());
}

Launcher_peer::~Launcher_peer() {
    // The connection goes before the listening socket, and the directory is removed last, with any
    // error ignored.
    connection_.reset();
    server_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(runtime_dir_, ignored);
}

void Launcher_peer::accept() {
    // The mediator connects from the main loop, so the loop runs while the peer waits.
    run_main_queue_until([this] {
        // Each attempt waits at most one slice; run_main_queue_until repeats it until its default
        // time-out.
        connection_ = server_->accept_client(receive_slice);
        return connection_.has_value();
    });
    // A time-out leaves connection_ empty, which this check turns into an exception.
    if (!connection_)
        throw std::runtime_error("the mediator did not connect");
}

launcher_sim::Connection& Launcher_peer::connection() {
    if (!connection_)
        throw std::logic_error("no connection");
    return *connection_;
}

void Launcher_peer::send(const Frame& frame) {
    send_payload(launcher_sim::encode_frame(frame));
}

void Launcher_peer::send_payload(const std::string& payload) {
    if (!connection().send_message(payload))
        throw std::runtime_error("the mediator's end is gone");
}

std::vector<Frame> Launcher_peer::exchange(const Frame& frame) {
    return exchange_payload(launcher_sim::encode_frame(frame));
}

std::vector<Frame> Launcher_peer::exchange_payload(const std::string& payload) {
    send_payload(payload);
    Frame sync = launcher_frame("sys_heartbeat_cmd", {}, 1);
    // A new id for each exchange, so a late reply to an earlier request cannot end this one early.
    sync.msg_id = ++sync_msg_id_;
    send(sync);
    std::vector<Frame> frames;
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto frame = next_frame(receive_slice);
        if (!frame)
            continue;
        // The matching reply ends the wait and is itself left out of the returned frames.
        if (frame->cmd == "sys_pa_reply_from" && frame->msg_id == sync.msg_id)
            return frames;
        frames.push_back(*frame);
    }
    // The failure is recorded without stopping the test, and the frames seen so far are still
    // returned.
    ADD_FAILURE() << "the mediator did not answer the synchronising request";
    return frames;
}

std::optional<Frame> Launcher_peer::next_frame(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The do-while pumps and receives at least once, even with a zero timeout.
    do {
        platform::dispatch_wait_sources(500);
        omra_zast::common::async_task_mgr().run_main_queue();
        const auto received = connection().receive_message(receive_slice);
        // Any other receive status counts as nothing received, and the loop tries again until the
        // deadline.
        if (received.status == launcher_sim::Connection::Receive_status::message)
            return launcher_sim::decode_frame(received.payload);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

bool Launcher_peer::run_main_queue_until(const std::function<bool()>& condition,
                                         std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is checked before any pumping, so a condition that already holds returns true
    // at once.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        platform::dispatch_wait_sources(500);
        omra_zast::common::async_task_mgr().run_main_queue();
        std::this_thread::sleep_for(receive_slice);
    }
    return true;
}

void Launcher_peer::break_pipe() {
    connection_.reset();
}

}  // namespace zast_mediator_test
