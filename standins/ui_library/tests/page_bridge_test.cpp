// The helper's page bridge as the library takes it from the shared-memory object the helper
// publishes: once, and never again from the object.

#include "page_bridge.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "ui_test_host.h"

namespace {

using tarnis_fact::find_page_bridge;

// Two tables that differ in every entry.
template <int table>
struct Entries {
    static void call_service(const char*, const char*, char**) {}
    static void register_js_broadcast(const char*, void*, js_broadcast_func) {}
    static void unregister_broadcasts(void*) {}
    static void free_result(char*) {}
    static void send_broadcast(const char*, const char*) {}
    static void asyn_call_service(const char*, const char*, void*, js_async_callback, const char*) {
    }
    static constexpr js_bridge_table entries = {call_service,          register_js_broadcast,
                                                unregister_broadcasts, free_result,
                                                send_broadcast,        asyn_call_service};
};

bool operator==(const js_bridge_table& a, const js_bridge_table& b) {
    return a.call_service == b.call_service && a.register_js_broadcast == b.register_js_broadcast &&
           a.unregister_broadcasts == b.unregister_broadcasts && a.free_result == b.free_result &&
           a.send_broadcast == b.send_broadcast && a.asyn_call_service == b.asyn_call_service;
}

// One test: the table the library keeps is process-wide.
TEST(Page_bridge, TheFirstCompleteTableIsKeptAndTheObjectIsNeverReadAgain) {
    const std::string name = js_bridge_name_prefix + std::to_string(::getpid());
    EXPECT_FALSE(find_page_bridge()) << "nothing is published yet";
    {
        js_bridge_table incomplete = Entries<1>::entries;
        incomplete.free_result = nullptr;
        const ui_test::Published_object table(name, &incomplete, sizeof incomplete);
        EXPECT_FALSE(find_page_bridge()) << "a table with a missing entry is not taken";
    }

    const ui_test::Published_object table(name, &Entries<1>::entries, sizeof(js_bridge_table));
    ASSERT_TRUE(find_page_bridge());
    EXPECT_TRUE(*find_page_bridge() == Entries<1>::entries);

    // Whatever is written into the object later, or its end, changes nothing.
    const ui_test::Published_object rewritten(name, &Entries<2>::entries, sizeof(js_bridge_table));
    EXPECT_TRUE(*find_page_bridge() == Entries<1>::entries);
    platform::remove_shm_object(name);
    EXPECT_TRUE(*find_page_bridge() == Entries<1>::entries);
}

}  // namespace
