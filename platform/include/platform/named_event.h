#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Sets the named event that another process created (a POSIX named semaphore opened
// without O_CREAT). False when no process created it.
bool set_existing_named_event(std::string_view name);

// The creating side of a named event, for the process that waits on it (a peer outside the
// helper; tests use it). Removes the name again when destroyed. An event of that name that
// exists already is joined only when it belongs to this user and has mode 0600; otherwise
// the event is not valid.
class Named_event {
public:
    explicit Named_event(std::string_view name);
    ~Named_event();
    Named_event(const Named_event&) = delete;
    Named_event& operator=(const Named_event&) = delete;

    bool valid() const;
    // True when the event was set before the time-out passed.
    bool wait(std::uint32_t timeout_ms);

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace platform
