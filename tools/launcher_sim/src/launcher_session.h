#pragma once

// One launcher session: the pipe's server end, the helper started as its child, and the
// connection it makes. Frames in both directions can be printed as they pass.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "helper_process.h"
#include "launcher_frame_codec.h"
#include "link_keeper.h"
#include "seqpacket_link.h"

namespace launcher_sim {

struct Session_options {
    std::filesystem::path helper;
    Account account;
    std::chrono::milliseconds connect_timeout{10000};
    // Keep the pipe open in a separate process so the launcher's own death leaves it whole.
    bool hold_pipe = false;
    // Where frames and events are printed; null prints nothing.
    std::ostream* log = nullptr;
    // Where the helper's standard output goes; empty: to ours.
    std::filesystem::path helper_output;
};

class Launcher_session {
public:
    // Throws std::runtime_error when the socket cannot be made, the helper cannot be started
    // or it does not connect in time.
    explicit Launcher_session(const Session_options& options);

    Helper_process& helper() { return *helper_; }
    bool connected() const { return connection_.has_value(); }

    // The launcher stamps frames with its tick count; two frames in one millisecond still
    // get ids of their own.
    std::uint32_t next_msg_id();
    // False when the pipe is gone.
    bool send(const Frame& frame);
    // Sends a frame that needs no reply, stamped with the next message id.
    bool send_command(std::string cmd, std::string body = {});
    // The next frame from the helper, or nothing on time-out or when the pipe is gone.
    std::optional<Frame> receive(std::chrono::milliseconds timeout);
    // Frames that arrive meanwhile are passed over (and printed).
    std::optional<Frame> wait_for(const std::string& cmd, std::chrono::milliseconds timeout);
    // Prints what arrives until the time has passed or the pipe is gone.
    void pass_time(std::chrono::milliseconds duration);
    void break_pipe();
    // Prints what still arrives until the helper ends; kills it when it outlives `timeout`.
    // Returns the helper's exit status, nothing when it had to be killed.
    std::optional<int> finish(std::chrono::milliseconds timeout);

    void note(const std::string& line);

private:
    void close_connection(const std::string& why);

    std::ostream* log_;
    Server_socket server_;
    std::optional<Connection> connection_;
    // Declared before the helper, so the helper is ended first and the keeper, which waits
    // for that, is reaped after it.
    std::unique_ptr<Link_keeper> keeper_;
    std::unique_ptr<Helper_process> helper_;
    std::uint32_t last_msg_id_ = 0;
};

}  // namespace launcher_sim
