#pragma once

// The launcher's end as an event of the main thread's wait: its process watch becomes
// readable when it exits, so nothing has to look for it on a timer.

#include <functional>

#include "platform/message_queue.h"

namespace omra_zast::zast_mediator {

class Parent_exit_source final : public platform::Wait_source {
public:
    // Joins the calling thread's wait until the watch fires once or this object goes.
    Parent_exit_source(int watch_fd, std::function<void()> on_exit);
    ~Parent_exit_source() override;
    Parent_exit_source(const Parent_exit_source&) = delete;
    Parent_exit_source& operator=(const Parent_exit_source&) = delete;

    std::optional<std::uint32_t> prepare(std::vector<pollfd>& fds) override;
    void dispatch(std::span<const pollfd> polled, std::uint32_t budget_ms) override;

private:
    void leave_wait();

    const int watch_fd_;
    std::function<void()> on_exit_;
    int source_id_ = -1;
};

}  // namespace omra_zast::zast_mediator
