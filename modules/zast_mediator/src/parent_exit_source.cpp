#include "parent_exit_source.h"

#include <utility>

namespace omra_zast::zast_mediator {

Parent_exit_source::Parent_exit_source(int watch_fd, std::function<void()> on_exit)
    : watch_fd_(watch_fd),
      on_exit_(std::move(on_exit)),
      source_id_(platform::add_wait_source(*this)) {}

Parent_exit_source::~Parent_exit_source() {
    leave_wait();
}

void Parent_exit_source::leave_wait() {
    if (source_id_ >= 0)
        platform::remove_wait_source(std::exchange(source_id_, -1));
}

std::optional<std::uint32_t> Parent_exit_source::prepare(std::vector<pollfd>& fds) {
    fds.push_back(pollfd{watch_fd_, POLLIN, 0});
    return std::nullopt;
}

// An ended process stays readable, so the source leaves the wait before it reports: the
// exit delay that follows must not spin on it.
void Parent_exit_source::dispatch(std::span<const pollfd> polled, std::uint32_t) {
    if (polled.empty() || polled.front().revents == 0)
        return;
    leave_wait();
    on_exit_();
}

}  // namespace omra_zast::zast_mediator
