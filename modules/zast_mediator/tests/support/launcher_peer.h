#pragma once

// The launcher's end of the pipe for the mediator's tests, in a runtime directory of its
// own, written with the launcher simulator's codec and socket rather than the helper's.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "launcher_frame_codec.h"
#include "seqpacket_link.h"

namespace zast_mediator_test {

using launcher_sim::Frame;
using namespace std::chrono_literals;

// A frame as the launcher writes it.
Frame launcher_frame(std::string cmd, std::string body = {}, std::uint32_t need_reply = 0);

class Launcher_peer {
public:
    // Points VELK_RUNTIME_DIR at a fresh directory and listens there.
    Launcher_peer();
    ~Launcher_peer();
    Launcher_peer(const Launcher_peer&) = delete;
    Launcher_peer& operator=(const Launcher_peer&) = delete;

    // Takes the next client, running the main loop while it connects.
    void accept();

    void send(const Frame& frame);
    void send_payload(const std::string& payload);

    // Sends the frame, then a reply request of our own, and runs the main-thread queue until
    // that reply is back. Since the mediator handles messages in order, whatever it did
    // about the frame is done by then. Returns the frames it sent meanwhile.
    std::vector<Frame> exchange(const Frame& frame);
    std::vector<Frame> exchange_payload(const std::string& payload);
    // Whatever the mediator sends next without being asked, or nothing within `timeout`.
    std::optional<Frame> next_frame(std::chrono::milliseconds timeout = 3s);
    // Runs the main-thread queue until the condition holds; false on time-out.
    static bool run_main_queue_until(const std::function<bool()>& condition,
                                     std::chrono::milliseconds timeout = 3s);
    // Closes the connection, as a launcher that goes away.
    void break_pipe();
    // Takes the pipe away, as a launcher that is not there (yet).
    void stop_listening() { server_.reset(); }

private:
    launcher_sim::Connection& connection();

    std::filesystem::path runtime_dir_;
    std::optional<launcher_sim::Server_socket> server_;
    std::optional<launcher_sim::Connection> connection_;
    std::uint32_t sync_msg_id_ = 0xC0DE0000;
};

}  // namespace zast_mediator_test
