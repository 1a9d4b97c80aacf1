#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "platform/guid.h"

namespace omra_zast::common {

// Thrown by the constructor when another copy of the helper holds the single-instance mutex.
class Exception_more_one_instance : public std::exception {};

struct Version {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t build = 0;
    std::uint16_t revision = 0;
};

// What the main loop needs of time: the 32-bit tick, the performance counter in
// nanoseconds, and an idle wait that ends early when a message arrives. Tests substitute
// a fake to drive the loop without real time passing.
class Loop_clock {
public:
    virtual ~Loop_clock() = default;
    virtual std::uint32_t tick_count() = 0;
    virtual std::int64_t performance_counter() = 0;
    virtual void wait_for_message(std::uint32_t timeout_ms) = 0;
};

std::unique_ptr<Loop_clock> make_system_loop_clock();

struct Application_options {
    bool run_loop = true;
    std::uint32_t frame_interval_ms = 50;
    bool single_instance = true;
    std::string mutex_name;
};

// The process's single application object: owns the single-instance mutex and runs the
// main loop on the thread that made it. The loop sleeps until something needs it and runs
// work the moment it arrives.
//
// A pass, in this order:
//   1. the thread's messages (their get-message hooks see them), then its wait sources (the UI
//      library's main context, the image server's sockets, the launcher's process watch),
//      500 ms at most for both;
//   2. the functions posted to the main thread (Async_task_mgr::post_to_main) in posting
//      order, 500 ms at most; the rest of a longer batch runs first in the next pass;
//   3. a frame (on_frame: the main-thread queue, then every component's tick in creation
//      order) when ms_until_frame_due says one is due and a frame interval has passed since
//      the last frame.
// Then the thread sleeps until the earliest of: the next due frame, a message, a posted
// function, a wait source's descriptor or timer, a termination signal, the end of the exit
// delay. With nothing due and nothing arriving it does not wake at all. A pass that leaves
// work behind (posted functions of a batch cut short, messages, a wait source still ready)
// does not sleep: the thread only looks at what else is ready and the next pass begins.
//
// Guarantees:
// - Posted functions run in posting order, never inside a frame's ticks: one posted during a
//   frame runs after that frame. Between two frames any number of messages, wait-source
//   dispatches and posted functions may run.
// - Frames come at most one interval (50 ms) apart when wanted back to back, keeping their
//   schedule and catching up at most six missed intervals; after a spell without frames the
//   schedule starts afresh at the next due frame.
// - A frame due at time T starts by T + one interval (when the last frame was less than an
//   interval before T) + the rest of the pass running at T (at most 1 s: the two budgets).
// - exit_app starts a two-second delay in which passes and due frames go on; then shutdown.
//
// Main thread only.
class Application {
public:
    // Throws Exception_more_one_instance when the single-instance rule fails.
    Application(int argc,
                char** argv,
                const Application_options& options,
                std::unique_ptr<Loop_clock> clock = make_system_loop_clock());
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // From the executable's file-version note; 0.0.0.0 when it has none.
    virtual Version get_version();
    virtual void on_frame() = 0;
    // How long until a frame is due: 0 when one is due now, no value when none is until an
    // event gives the application work. The default wants a frame every interval.
    virtual std::optional<std::uint32_t> ms_until_frame_due() { return 0; }
    virtual void shutdown() {}
    virtual void on_exit_requested() {}

    void process();
    // Requests the end of the run; only the first call acts. `code` is only logged.
    void exit_app(int code);

    const std::string& session_guid() const;
    bool exit_requested() const;

protected:
    void pump_messages();
    Loop_clock& clock();

private:
    void run_loop_pass();
    void run_posted_tasks();
    void run_frame(std::uint32_t now);
    std::uint32_t ms_until_frame_slot(std::uint32_t now) const;
    void wait_for_next_due_time(std::uint32_t now,
                                std::optional<std::uint32_t> frame_due_in,
                                std::uint32_t until_slot);
};

// The current application (set by its constructor), or null.
Application* current_application();

// Formats a GUID as the helper prints its session id: the third group in lowercase.
std::string format_session_guid(const platform::Guid& guid);

}  // namespace omra_zast::common
