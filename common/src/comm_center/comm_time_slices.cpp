// Delivery of an `async_` message in slices: a subscriber that takes 50 ms or more ends the
// slice, and the rest follow on a later turn of the main loop. The subscribers are copied into
// a pending record per sequence number when the delivery starts; a subscription removed since
// is skipped, as its owner may be gone.

#include <optional>
#include <string>

#include "comm_center/comm_center.h"
#include "comm_center/comm_registry.h"
#include "logging/log.h"
#include "platform/clock.h"
#include "tasks/async_task_mgr.h"

namespace omra_zast::common {

namespace {

constexpr std::uint32_t slice_limit_ms = 50;

template <typename Subscriber>
using Pending = std::map<std::uint16_t, std::vector<Subscriber>>;

// Under the lock: makes the pending record when the delivery starts. False, and no record,
// when the name has no subscribers of this kind any more.
template <typename Subscriber>
bool open_pending(comm::By_name<std::vector<Subscriber>>& lists,
                  Pending<Subscriber>& pending,
                  std::string_view name,
                  std::uint16_t seq) {
    const auto list = lists.find(name);
    if (list == lists.end()) {
        pending.erase(seq);
        return false;
    }
    pending.try_emplace(seq, list->second);
    return true;
}

// Under the lock: the record's next undelivered subscriber, marked delivered, or nothing when
// the record is done (and then removed).
template <typename Subscriber>
std::optional<Subscriber> take_next(Pending<Subscriber>& pending, std::uint16_t seq) {
    const auto record = pending.find(seq);
    if (record == pending.end())
        return std::nullopt;
    for (Subscriber& subscriber : record->second) {
        if (!subscriber.delivered) {
            subscriber.delivered = true;
            return subscriber;
        }
    }
    pending.erase(record);
    return std::nullopt;
}

// Whether the record has a subscriber left to deliver to.
template <typename Subscriber>
bool has_undelivered(const Pending<Subscriber>& pending, std::uint16_t seq) {
    const auto record = pending.find(seq);
    if (record == pending.end())
        return false;
    for (const Subscriber& subscriber : record->second) {
        if (!subscriber.delivered)
            return true;
    }
    return false;
}

// The message (and its holder) stays alive until the continuation ran.
void continue_on_main(const msg_ptr& msg, void (*slice)(const msg_ptr&)) {
    async_task_mgr().post_to_main([msg, slice] { slice(msg); }, msg->holder_);
}

void continue_modules(const msg_ptr& msg) {
    post_msg_cpp_func(msg->name_, msg);
}

void continue_pages(const msg_ptr& msg) {
    post_msg_js_func(msg->name_, msg, true);
}

bool ready_for_slices(std::string_view name, const msg_ptr& msg) {
    if (!msg || name.empty() || !msg->async_)
        return false;
    if (msg->seq_num_ == 0)
        msg->seq_num_ = next_seq();
    return true;
}

// Delivers to the record's subscribers in order until one takes the slice's limit; then the
// rest wait for `slice` on the main-thread queue. `deliver` answers the milliseconds it took.
template <typename Subscriber, typename Deliver>
void walk_pending(Pending<Subscriber> comm::Registry::*pending,
                  comm::By_name<std::vector<Subscriber>> comm::Registry::*lists,
                  std::string_view name,
                  const msg_ptr& msg,
                  void (*slice)(const msg_ptr&),
                  Deliver deliver) {
    comm::Registry& shared = comm::registry();
    for (;;) {
        std::optional<Subscriber> next;
        {
            std::lock_guard lock(shared.mutex);
            next = take_next(shared.*pending, msg->seq_num_);
            if (next && !comm::still_subscribed(shared.*lists, name, next->id))
                continue;
        }
        if (!next)
            return;
        if (deliver(*next) >= slice_limit_ms) {
            continue_on_main(msg, slice);
            return;
        }
    }
}

}  // namespace

void post_msg_cpp_func(std::string_view name, const msg_ptr& msg) {
    if (!ready_for_slices(name, msg))
        return;
    {
        comm::Registry& shared = comm::registry();
        std::lock_guard lock(shared.mutex);
        if (!open_pending(shared.module_subscribers, shared.pending_module, name, msg->seq_num_))
            return;
    }
    const std::string broadcast(name);
    walk_pending(&comm::Registry::pending_module, &comm::Registry::module_subscribers, name, msg,
                 &continue_modules, [&](const comm::Module_subscriber& subscriber) {
                     const std::uint32_t start = platform::tick_count();
                     subscriber.handler(msg);
                     const std::uint32_t spent = platform::tick_count() - start;
                     VLOG(notice, "send_broadcast post_msg_cpp_func to cpp:%s, execute_time:%u",
                          broadcast.c_str(), spent);
                     return spent;
                 });
}

void post_msg_js_func(std::string_view name, const msg_ptr& msg, bool on_time) {
    if (!ready_for_slices(name, msg))
        return;
    {
        comm::Registry& shared = comm::registry();
        std::lock_guard lock(shared.mutex);
        const std::uint16_t seq = msg->seq_num_;
        if (!open_pending(shared.page_subscribers, shared.pending_page, name, seq))
            return;
        // Module delivery used the turn: the pages wait for the next one.
        if (!on_time) {
            if (has_undelivered(shared.pending_page, seq))
                continue_on_main(msg, &continue_pages);
            else
                shared.pending_page.erase(seq);
            return;
        }
    }
    const std::string broadcast(name);
    walk_pending(&comm::Registry::pending_page, &comm::Registry::page_subscribers, name, msg,
                 &continue_pages, [&](const comm::Page_subscriber& subscriber) {
                     const std::uint32_t start = platform::tick_count();
                     std::string text;
                     msg->to_string(text);
                     subscriber.function(subscriber.context, broadcast.c_str(), text.c_str());
                     const std::uint32_t spent = platform::tick_count() - start;
                     VLOG(notice, " post_msg_js_func send_broadcastto js:%s, execute_time:%u",
                          broadcast.c_str(), spent);
                     return spent;
                 });
}

}  // namespace omra_zast::common
