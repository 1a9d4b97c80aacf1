#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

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

// Waits until the calling thread's queue holds a message, one of its wait sources has
// something to serve, or the time-out passes. Returns true when a message is waiting. A
// time-out of 0 only checks, the sources' descriptors included (what they have ready is
// what the next dispatch sees); infinite_wait has no limit.
inline constexpr std::uint32_t infinite_wait = UINT32_MAX;
bool wait_for_message(std::uint32_t timeout_ms);

// Ends a wait of the given thread without a message, so that it looks at whatever else it
// serves. False when the thread has no queue.
bool wake_thread(Thread_id thread);

// A number in 0xC000..0xFFFF, the same for the same name (case-insensitive) in this process;
// 0 once all of them are taken.
std::uint32_t register_window_message(std::string_view name);

// Installs (or, with an empty function, removes) the calling thread's get-message hook.
using Get_message_hook = std::function<void(Message&)>;
void set_get_message_hook(Get_message_hook hook);

// Another source of events that the calling thread waits on and serves beside its queue,
// such as a UI toolkit's main context, a server's sockets or a process being watched: its
// descriptors and timers wake the same wait as a posted message, so no second loop runs on
// the thread and nothing needs to be polled on a timer.
class Wait_source {
public:
    virtual ~Wait_source() = default;
    // Before the thread waits: appends the descriptors to wake for and returns the longest
    // the wait may last for the source's own timers (no value: no limit; 0: work is ready).
    virtual std::optional<std::uint32_t> prepare(std::vector<pollfd>& fds) = 0;
    // Once per pump pass: `polled` holds the entries prepare appended, with what happened,
    // when the thread waited since the last pass (empty otherwise). Serves what is ready,
    // spending at most about budget_ms.
    virtual void dispatch(std::span<const pollfd> polled, std::uint32_t budget_ms) = 0;
};

// Adds a source to the calling thread's wait; the caller keeps it alive until it removes it
// (a source may remove itself, or add others, while it is being served). Returns an id.
int add_wait_source(Wait_source& source);
void remove_wait_source(int id);
// Serves the calling thread's sources in the order they were added.
void dispatch_wait_sources(std::uint32_t budget_ms);

// SIGTERM, SIGINT and SIGHUP post WM_QUIT to the calling thread (the main thread). The
// handler only sets a flag and wakes the queue, so it is async-signal-safe.
void post_quit_on_termination_signals();

}  // namespace platform
