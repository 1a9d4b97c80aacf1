/*
 * Tests how the comm center hands a named broadcast to its subscribers: page callbacks registered
 * by context, module handlers tied to an owner, text handlers, and a remote application that
 * exchanges JSON packets. The tests share the process-wide registry and async_task_mgr(), so each
 * test uses its own event name and unregisters its page subscribers before their Page_log goes out
 * of scope. The part of a delivery that is deferred runs only when the test itself calls
 * run_main_queue on this thread.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm_center/comm_center.h"
#include "comm_center/comm_center_data.h"
#include "tasks/async_task_mgr.h"

namespace omra_zast::common {
namespace {

// A message with no fields. As a page callback receives it, its body is the text "null\n".
class Msg_empty : public msg_base {
public:
    explicit Msg_empty(std::string name, bool async) {
        name_ = std::move(name);
        async_ = async;
    }
    std::span<const msg_field> fields() const override { return {}; }
};

// Page callbacks are plain functions: they record into the context they were given.
struct Page_log {
    std::vector<std::string> bodies;
};

void page_callback(void* context, const char* /*name*/, const char* body) {
    // Copies the body into the log, so the text outlives the call.
    static_cast<Page_log*>(context)->bodies.emplace_back(body);
}

struct Owner : control_base {};

TEST(CommCenterBroadcast, DuplicatePageSubscriptionIsOneDeliveryAndModuleDuplicatesAreTwo) {
    Page_log page;
    // Registering the same context and callback twice leaves one page subscription. Registering
    // one handler with one owner twice gives two module calls.
    register_js_broadcast("evt_dup", &page, &page_callback);
    register_js_broadcast("evt_dup", &page, &page_callback);
    Owner owner;
    int module_calls = 0;
    const msg_handler handler = [&module_calls](const msg_ptr&) { ++module_calls; };
    register_broadcast("evt_dup", handler, &owner);
    register_broadcast("evt_dup", handler, &owner);

    // With async false, every subscriber has run by the time post_msg returns.
    post_msg("evt_dup", std::make_shared<Msg_empty>("evt_dup", false));

    EXPECT_EQ(page.bodies, std::vector<std::string>{"null\n"});
    EXPECT_EQ(module_calls, 2);
    unregister_broadcasts(&page);
}

TEST(CommCenterBroadcast, SlowFirstSubscriberDefersTheOthersToTheNextMainTurnOnce) {
    Owner owner;
    std::vector<int> calls(3, 0);
    // The 60 ms sleep makes the first handler slow enough that post_msg stops after it. The other
    // two handlers are left to a single task on the main queue.
    register_broadcast(
        "evt_slices",
        [&calls](const msg_ptr&) {
            ++calls[0];
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        },
        &owner);
    register_broadcast(
        "evt_slices", [&calls](const msg_ptr&) { ++calls[1]; }, &owner);
    register_broadcast(
        "evt_slices", [&calls](const msg_ptr&) { ++calls[2]; }, &owner);
    const auto msg = std::make_shared<Msg_empty>("evt_slices", true);
    std::weak_ptr<int> held;
    {
        const auto holder = std::make_shared<int>(0);
        held = holder;
        msg->holder_ = holder;
    }

    post_msg("evt_slices", msg);
    EXPECT_EQ(calls, (std::vector<int>{1, 0, 0}));

    // With the message's own reference dropped, the holder still lives while the deferred delivery
    // is pending. It is released as soon as that delivery has run.
    msg->holder_.reset();
    EXPECT_FALSE(held.expired());
    async_task_mgr().run_main_queue();
    EXPECT_EQ(calls, (std::vector<int>{1, 1, 1}));
    EXPECT_TRUE(held.expired());
    // A second turn calls nobody, because the rest of the broadcast was queued only once.
    async_task_mgr().run_main_queue();
    EXPECT_EQ(calls, (std::vector<int>{1, 1, 1}));
}

TEST(CommCenterBroadcast, ContinuationSkipsASubscriberWhoseOwnerIsGone) {
    Owner slow_owner;
    register_broadcast(
        "evt_gone",
        [](const msg_ptr&) { std::this_thread::sleep_for(std::chrono::milliseconds(60)); },
        &slow_owner);
    int gone_calls = 0;
    auto gone = std::make_unique<Owner>();
    register_broadcast(
        "evt_gone", [&gone_calls](const msg_ptr&) { ++gone_calls; }, gone.get());

    post_msg("evt_gone", std::make_shared<Msg_empty>("evt_gone", true));
    // The owner is destroyed between the first handler and the deferred rest, so its handler must
    // not be called.
    gone.reset();
    async_task_mgr().run_main_queue();

    EXPECT_EQ(gone_calls, 0);
}

// What the remote application was sent for the name, by packet type.
std::vector<int>& sent_types() {
    static std::vector<int> types;
    return types;
}

void record_packet(int /*app_id*/, const char* packet, unsigned length) {
    comm_center_data data;
    data.from_string(std::string(packet, length));
    // Only packets for this test's event are kept, so traffic for other names does not disturb the
    // counts.
    if (data.cmd == "evt_remote")
        sent_types().push_back(data.type);
}

TEST(CommCenterBroadcast, RemoteBroadcastReachesLocalSubscribersAndIsNotSentBack) {
    Owner owner;
    std::vector<std::string> texts;
    register_text_broadcast(
        "evt_remote", [&texts](const std::string& body) { texts.push_back(body); }, &owner);
    Page_log page;
    register_js_broadcast("evt_remote", &page, &page_callback);
    // Registering the application at once sends it a register packet naming evt_remote, a name
    // that local subscribers already hold.
    register_remote_app(7, &record_packet);
    EXPECT_EQ(sent_types(), std::vector<int>{comm_center_data::type_register});
    const std::string subscribe = R"({"type":1,"cmd":"evt_remote"})";
    // A type 1 packet from application 7 subscribes it to evt_remote. That subscription is what
    // makes the later local broadcast reach it.
    process_remote_pack(7, subscribe.c_str(), static_cast<unsigned>(subscribe.size()));

    const std::string broadcast = R"({"type":3,"cmd":"evt_remote","data":"from afar"})";
    // Type 3, the broadcast type, hands its data text unchanged to the text handler and to the
    // page. Nothing is sent back to the sender.
    process_remote_pack(7, broadcast.c_str(), static_cast<unsigned>(broadcast.size()));
    EXPECT_EQ(texts, std::vector<std::string>{"from afar"});
    EXPECT_EQ(page.bodies, std::vector<std::string>{"from afar"});
    EXPECT_EQ(sent_types().size(), 1u);

    // A local broadcast of the name does go to the application that asked for it.
    post_msg("evt_remote", std::string("from here"));
    EXPECT_EQ(sent_types(), (std::vector<int>{comm_center_data::type_register,
                                              comm_center_data::type_broadcast}));
    unregister_broadcasts(&page);
}

}  // namespace
}  // namespace omra_zast::common
