#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/thread.h"

namespace platform {

// Per-thread message queues in the manner of Windows thread messages. Every thread gets its
// queue on first use; messages are posted to a thread by its id.

inline constexpr std::uint32_t WM_NULL = 0x0000;
inline constexpr std::uint32_t WM_QUIT = 0x0012;
inline constexpr std::uint32_t WM_USER = 0x0400;

struct Message {
    std::uint32_t message = WM_NULL;
    std::uintptr_t wparam = 0;
    std::intptr_t lparam = 0;
};

// Gives the calling thread its queue now, so that others can post to it before it first
// asks for a message.
void create_message_queue();

// Posts to the queue of the given thread. False when the thread has no queue yet (it has
// never asked for a message) or has ended.
bool post_thread_message(Thread_id thread,
                         std::uint32_t message,
                         std::uintptr_t wparam,
                         std::intptr_t lparam);

// Takes the oldest message of the calling thread's queue when there is one. A removed
// message is passed to the thread's get-message hook (if any) before it is returned; the
// hook may rewrite it (to WM_NULL, to mark it handled).
bool peek_message(Message& out);

// Waits until the calling thread's queue holds a message or the time-out passes.
// Returns true when a message is waiting. A time-out of 0 only checks.
bool wait_for_message(std::uint32_t timeout_ms);

// A number in 0xC000..0xFFFF, the same for the same name (case-insensitive) in this process;
// 0 once all of them are taken.
std::uint32_t register_window_message(std::string_view name);

// Installs (or, with an empty function, removes) the calling thread's get-message hook.
using Get_message_hook = std::function<void(Message&)>;
void set_get_message_hook(Get_message_hook hook);

// Another source of events that the calling thread's pump serves, such as a UI toolkit's
// main context: the pump runs every source once per pass with the time left of its budget,
// so no second loop runs on the thread. Returns an id for remove_pump_source.
using Pump_source = std::function<void(std::uint32_t budget_ms)>;
int add_pump_source(Pump_source source);
void remove_pump_source(int id);
// Runs the calling thread's sources in the order they were added.
void run_pump_sources(std::uint32_t budget_ms);

// SIGTERM, SIGINT and SIGHUP post WM_QUIT to the calling thread (the main thread). The
// handler only sets a flag and wakes the queue, so it is async-signal-safe.
void post_quit_on_termination_signals();

}  // namespace platform
