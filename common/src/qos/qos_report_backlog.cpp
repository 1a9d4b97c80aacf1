/*
 * Keeps a mutex-guarded queue of reports waiting for the report thread, and a count of sends under
 * way, so that the end of the process can wait for both to settle. A Send raises the count for as
 * long as it lives, and its destructor lowers it and signals settled_. push and take move reports
 * through the queue. drain waits on settled_ and then empties the queue.
 */
#include "qos/qos_report_backlog.h"

#include <iterator>

namespace omra_zast::adapt_for_imports::qos {

Qos_report_backlog::Send::Send(Qos_report_backlog& backlog) : backlog_(backlog) {
    std::lock_guard lock(backlog_.mutex_);
    ++backlog_.under_way_;
}

Qos_report_backlog::Send::~Send() {
    {
        std::lock_guard lock(backlog_.mutex_);
        --backlog_.under_way_;
    }
    // Notified after the lock is released, so a thread woken in drain can take the mutex at once
    // and recheck its predicate.
    backlog_.settled_.notify_all();
}

void Qos_report_backlog::push(const Qos_report& report) {
    std::lock_guard lock(mutex_);
    waiting_.push_back(report);
}

std::optional<Qos_report> Qos_report_backlog::take() {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
        return std::nullopt;
    }
    Qos_report report = std::move(waiting_.front());
    waiting_.pop_front();
    return report;
}

std::vector<Qos_report> Qos_report_backlog::drain(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // On timeout the predicate is simply false, and the reports still waiting are handed out all
    // the same.
    settled_.wait_for(lock, limit, [this] { return waiting_.empty() && under_way_ == 0; });
    std::vector<Qos_report> left(std::make_move_iterator(waiting_.begin()),
                                 std::make_move_iterator(waiting_.end()));
    waiting_.clear();
    return left;
}

}  // namespace omra_zast::adapt_for_imports::qos
