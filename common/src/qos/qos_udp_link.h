#pragma once

// The two UDP protocol handles of the reporter: the old server's and the new server's, which
// UDP reports go through. They count as open only when both opened. Opening may take seconds
// (a dotted-decimal host is asked for its daemons), so it runs without any lock held and on one
// thread at a time; the others decide whether to wait for it. Any thread may send.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "qos/qos_endpoints.h"
#include "qos/qos_record.h"

namespace mrep {
struct Nqos_handle;
}

namespace omra_zast::adapt_for_imports::qos {

class Qos_udp_link {
public:
    // What a caller does when another thread is opening the handles.
    enum class If_opening { give_up, wait };

    Qos_udp_link() = default;
    // Closes the old server's handle and then the new server's.
    ~Qos_udp_link();
    Qos_udp_link(const Qos_udp_link&) = delete;
    Qos_udp_link& operator=(const Qos_udp_link&) = delete;

    // True when the handles are open, opening them first when no other thread is at it: the
    // old server's and, only when that worked, the new server's. `endpoints` is asked only
    // when this call opens. The outcome is logged, failures with the handle's error text.
    bool ensure_open(const std::function<Qos_endpoints()>& endpoints, If_opening if_opening);

    // Sends the record as the one QoS entry of a report package to the new server. Above 0
    // on success; never waits.
    int report(const Qos_record& record);

private:
    enum class State { closed, opening, open };

    bool open(const Qos_endpoints& endpoints);

    std::mutex mutex_;
    std::condition_variable opening_ended_;
    State state_ = State::closed;
    mrep::Nqos_handle* old_server_ = nullptr;
    mrep::Nqos_handle* new_server_ = nullptr;
};

}  // namespace omra_zast::adapt_for_imports::qos
