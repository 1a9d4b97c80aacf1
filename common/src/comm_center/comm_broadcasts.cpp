/*
 * Handles broadcast subscriptions and delivery on the shared registry. Subscribing appends an
 * entry under the registry mutex with the next subscription id, then releases the lock before
 * handing the name to add_listen_name. Posting a message numbers it if needed, then delivers it to
 * module subscribers before page subscribers. Async messages are handed to the time-sliced
 * post_msg_cpp_func and post_msg_js_func instead. The serialised message then goes to remote
 * applications. Text posts reach text and page subscribers through deliver_locally. Unregistering
 * removes entries by owner, and page entries by context.
 */
#include <algorithm>
#include <string>

#include "comm_center/comm_center.h"
#include "comm_center/comm_registry.h"
#include "comm_center/loggable_body.h"
#include "logging/log.h"
#include "platform/clock.h"

namespace omra_zast::common {

namespace {

// More than this spent on module subscribers defers the page subscribers to a later turn.
constexpr std::uint32_t page_delivery_budget_ms = 200;

// A name whose list becomes empty goes with it.
template <typename Subscriber, typename Owned>
void erase_from_lists(comm::By_name<std::vector<Subscriber>>& lists, Owned owned) {
    // erase returns the following entry, so the iterator only advances explicitly when the list
    // stays.
    for (auto list = lists.begin(); list != lists.end();) {
        std::erase_if(list->second, owned);
        list = list->second.empty() ? lists.erase(list) : std::next(list);
    }
}

template <typename Subscriber, typename Handler>
void subscribe(comm::By_name<std::vector<Subscriber>> comm::Registry::*lists,
               std::string_view name,
               Handler handler,
               const void* owner) {
    {
        comm::Registry& shared = comm::registry();
        std::lock_guard lock(shared.mutex);
        (shared.*lists)[std::string(name)].push_back(
            {++shared.last_subscription_id, std::move(handler), owner});
    }
    comm::add_listen_name(name);
}

void deliver_to_modules(const std::string& name, const msg_ptr& msg) {
    comm::deliver_each(
        &comm::Registry::module_subscribers, name,
        [&msg](const comm::Module_subscriber& subscriber) { subscriber.handler(msg); });
}

void deliver_to_pages(const std::string& name, const msg_ptr& msg) {
    comm::deliver_each(&comm::Registry::page_subscribers, name,
                       [&](const comm::Page_subscriber& subscriber) {
                           // The message is serialised again for each page subscriber.
                           std::string text;
                           msg->to_string(text);
                           subscriber.function(subscriber.context, name.c_str(), text.c_str());
                           VLOG(notice, "send_broadcast to js:%s", name.c_str());
                       });
}

}  // namespace

void register_broadcast(std::string_view name, msg_handler handler, const void* owner) {
    subscribe(&comm::Registry::module_subscribers, name, std::move(handler), owner);
}

void register_text_broadcast(std::string_view name, text_handler handler, const void* owner) {
    subscribe(&comm::Registry::text_subscribers, name, std::move(handler), owner);
}

void register_js_broadcast(const char* name, void* context, js_broadcast_func function) {
    // A null name or function is logged and nothing is registered.
    if (name == nullptr || function == nullptr) {
        VLOG(error, "[comm_center] register_js_broadcast invalid param.");
        return;
    }
    {
        comm::Registry& shared = comm::registry();
        std::lock_guard lock(shared.mutex);
        auto& list = shared.page_subscribers[name];
        // A repeated (context, function) pair under one name is not added again, but the name is
        // still passed on below.
        const bool present = std::any_of(list.begin(), list.end(), [&](const auto& entry) {
            return entry.context == context && entry.function == function;
        });
        if (!present)
            list.push_back({++shared.last_subscription_id, context, function});
    }
    comm::add_listen_name(name);
}

void unregister_broadcasts(const void* owner) {
    comm::Registry& shared = comm::registry();
    std::lock_guard lock(shared.mutex);
    const auto owned = [owner](const auto& entry) { return entry.owner == owner; };
    erase_from_lists(shared.module_subscribers, owned);
    erase_from_lists(shared.text_subscribers, owned);
    // Page entries carry no owner field; their context stands in for it.
    erase_from_lists(shared.page_subscribers, [owner](const comm::Page_subscriber& entry) {
        return entry.context == owner;
    });
}

void post_msg(std::string_view name, const std::string& body) {
    const std::string broadcast(name);
    VLOG(notice, "send_broadcast:%s, body:%s", broadcast.c_str(),
         comm::loggable_body(body).c_str());
    comm::deliver_locally(broadcast, body);
    comm::forward_to_remote(broadcast, broadcast, body);
}

void post_msg(std::string_view name, const msg_ptr& msg) {
    // A null message or empty name does nothing: no numbering, delivery or forwarding.
    if (!msg || name.empty())
        return;
    // Zero marks an unnumbered message; a number already set is kept.
    if (msg->seq_num_ == 0)
        msg->seq_num_ = next_seq();
    const std::string broadcast(name);
    VLOG(notice, "send_broadcast:%s, from cpp", broadcast.c_str());
    // Times the module delivery, so page delivery counts as on time only within 200 ms; a 250 ms
    // module slice makes it false.
    const std::uint32_t start = platform::tick_count();
    if (msg->async_)
        post_msg_cpp_func(broadcast, msg);
    else
        deliver_to_modules(broadcast, msg);
    if (msg->async_)
        post_msg_js_func(broadcast, msg, platform::tick_count() - start <= page_delivery_budget_ms);
    else
        deliver_to_pages(broadcast, msg);
    std::string text;
    // Forwarded after local delivery, under the broadcast name and the message's own name.
    comm::forward_to_remote(broadcast, msg->name_, msg->to_string(text));
}

namespace comm {

// Text bodies skip module subscribers; page subscribers get the body text as it came.
void deliver_locally(const std::string& name, const std::string& body) {
    deliver_each(&Registry::text_subscribers, name,
                 [&body](const Text_subscriber& subscriber) { subscriber.handler(body); });
    deliver_each(&Registry::page_subscribers, name, [&](const Page_subscriber& subscriber) {
        subscriber.function(subscriber.context, name.c_str(), body.c_str());
    });
}

}  // namespace comm

}  // namespace omra_zast::common
