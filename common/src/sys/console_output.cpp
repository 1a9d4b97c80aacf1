#include "sys/console_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "logging/log.h"

namespace omra_zast::common {

Console_output::Console_output(int fd, std::size_t capacity)
    : fd_(fd), capacity_(capacity), writer_([this](std::stop_token stop) { write_loop(stop); }) {}

// The writer's stop wakes its wait; it writes what is still queued before it ends.
Console_output::~Console_output() = default;

void Console_output::write_line(std::string_view line) {
    std::unique_lock lock(mutex_);
    if (pending_.size() + in_flight_ + line.size() + 1 > capacity_) {
        ++dropped_;
        ++dropped_run_;
        return;
    }
    report_dropped_run();
    const bool was_idle = pending_.empty();
    pending_.append(line).push_back('\n');
    lock.unlock();
    if (was_idle)
        work_or_stop_.notify_one();
}

bool Console_output::flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const bool all_out =
        written_.wait_for(lock, limit, [this] { return pending_.empty() && in_flight_ == 0; });
    dropped_run_ = 0;  // within the total below
    if (dropped_ > 0)
        VLOG(warning, "[console] %llu lines dropped in all",
             static_cast<unsigned long long>(dropped_));
    return all_out;
}

std::uint64_t Console_output::dropped_lines() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

// The count is logged, not printed: the console keeps exactly the lines it was given.
void Console_output::report_dropped_run() {
    if (dropped_run_ == 0)
        return;
    VLOG(warning, "[console] %llu lines dropped: the output's reader did not keep up",
         static_cast<unsigned long long>(dropped_run_));
    dropped_run_ = 0;
}

void Console_output::write_loop(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (work_or_stop_.wait(lock, stop, [this] { return !pending_.empty(); })) {
        std::string batch;
        batch.swap(pending_);
        in_flight_ = batch.size();
        lock.unlock();
        write_batch(batch);
        lock.lock();
        in_flight_ = 0;
        written_.notify_all();
    }
}

// Blocking writes on the descriptor as the process was given it: making it non-blocking would
// change it for every other process that shares it.
void Console_output::write_batch(const std::string& batch) {
    std::string_view rest = batch;
    while (!rest.empty()) {
        const ssize_t written = ::write(fd_, rest.data(), rest.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            count_failed_batch(rest, written < 0 ? errno : EIO);
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The lines the reader will never get, a cut one among them. A reader that has gone does not
// come back, so the failure is logged once.
void Console_output::count_failed_batch(std::string_view rest, int error) {
    std::lock_guard lock(mutex_);
    dropped_ += static_cast<std::uint64_t>(std::count(rest.begin(), rest.end(), '\n'));
    if (write_failure_logged_)
        return;
    write_failure_logged_ = true;
    VLOG(warning, "[console] standard output cannot be written (%s): its lines are dropped",
         std::system_category().message(error).c_str());
}

Console_output& console_output() {
    static Console_output& output = *new Console_output(STDOUT_FILENO);
    return output;
}

}  // namespace omra_zast::common
