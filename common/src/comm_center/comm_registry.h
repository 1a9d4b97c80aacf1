#pragma once

// The centre's registries, shared by every operation of the centre and guarded by one mutex.
// Handlers are copied out under the lock and called after it is released, so that a handler
// may use the centre and a worker's call may run beside the main thread's registrations.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "comm_center/comm_center.h"

namespace omra_zast::common::comm {

template <typename Entry>
using By_name = std::map<std::string, Entry, std::less<>>;

struct Service {
    service_handler handler;
    const void* owner;
};

struct Msg_service {
    msg_handler handler;
    const void* owner;
};

// Every subscription has an id of its own, so that a delivery still pending can tell whether
// the subscription it copied is still there.
struct Module_subscriber {
    std::uint64_t id;
    msg_handler handler;
    const void* owner;
    bool delivered = false;
};

struct Text_subscriber {
    std::uint64_t id;
    text_handler handler;
    const void* owner;
};

struct Page_subscriber {
    std::uint64_t id;
    void* context;
    js_broadcast_func function;
    bool delivered = false;
};

struct Registry {
    std::mutex mutex;
    By_name<Service> services;
    By_name<Msg_service> msg_services;
    By_name<std::vector<Module_subscriber>> module_subscribers;
    By_name<std::vector<Text_subscriber>> text_subscribers;
    By_name<std::vector<Page_subscriber>> page_subscribers;
    std::map<int, remote_send_func> remote_apps;
    std::map<int, std::set<std::string, std::less<>>> remote_subscriptions;
    By_name<int> listen_names;
    // Time-sliced deliveries not finished yet, by the message's sequence number.
    std::map<std::uint16_t, std::vector<Module_subscriber>> pending_module;
    std::map<std::uint16_t, std::vector<Page_subscriber>> pending_page;
    std::uint64_t last_subscription_id = 0;
};

// The process's registries, made on first use and never destroyed.
Registry& registry();

// Under the registry's lock: whether the subscription is still in the name's list.
template <typename Subscriber>
bool still_subscribed(const By_name<std::vector<Subscriber>>& lists,
                      std::string_view name,
                      std::uint64_t id) {
    const auto list = lists.find(name);
    if (list == lists.end())
        return false;
    for (const Subscriber& subscriber : list->second) {
        if (subscriber.id == id)
            return true;
    }
    return false;
}

// Whether a subscriber copied earlier is still subscribed, taking the lock.
template <typename Subscriber>
bool still_subscribed_now(By_name<std::vector<Subscriber>> Registry::*lists,
                          std::string_view name,
                          std::uint64_t id) {
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    return still_subscribed(shared.*lists, name, id);
}

// Calls `deliver` for each subscriber of the name, in order, from a copy of the list; one
// that an earlier delivery removed is skipped.
template <typename Subscriber, typename Deliver>
void deliver_each(By_name<std::vector<Subscriber>> Registry::*lists,
                  std::string_view name,
                  Deliver deliver) {
    std::vector<Subscriber> subscribers;
    {
        Registry& shared = registry();
        std::lock_guard lock(shared.mutex);
        const auto list = (shared.*lists).find(name);
        if (list != (shared.*lists).end())
            subscribers = list->second;
    }
    for (const Subscriber& subscriber : subscribers) {
        if (still_subscribed_now(lists, name, subscriber.id))
            deliver(subscriber);
    }
}

// Adds a subscribed name to listen_names and asks the remote applications for it.
void add_listen_name(std::string_view name);
// Hands the body to the name's text subscribers, then to its page subscribers.
void deliver_locally(const std::string& name, const std::string& body);
// Sends the broadcast to every remote application that asked for `name`.
void forward_to_remote(std::string_view name, const std::string& cmd, const std::string& body);

}  // namespace omra_zast::common::comm
