#pragma once

// What the reporter still has to send off the owner thread: the reports handed to the report
// thread and not yet taken, and the sends under way (the report thread's and the resend of
// stored reports). The end of the process waits for it, a bounded time, and keeps the rest.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "qos/qos_report.h"

namespace omra_zast::adapt_for_imports::qos {

class Qos_report_backlog {
public:
    // A send under way while it lives; taken before take, so that a report is always either
    // waiting or under way.
    class Send {
    public:
        explicit Send(Qos_report_backlog& backlog);
        ~Send();
        Send(const Send&) = delete;
        Send& operator=(const Send&) = delete;

    private:
        Qos_report_backlog& backlog_;
    };

    void push(const Qos_report& report);

    // The oldest report waiting; nothing when the backlog was emptied by `drain`.
    std::optional<Qos_report> take();

    // Waits until nothing waits and nothing is under way, at most `limit`, and hands out the
    // reports still waiting then: take no longer finds them.
    std::vector<Qos_report> drain(std::chrono::milliseconds limit);

private:
    std::mutex mutex_;
    std::condition_variable settled_;
    std::deque<Qos_report> waiting_;
    std::size_t under_way_ = 0;
};

}  // namespace omra_zast::adapt_for_imports::qos
