/*
 * Builds the table of C entry points that page scripts use to reach the centre, and publishes it
 * once in shared memory under a name ending in this process's id. The entry points check their
 * pointers, log, and forward to call_service, post_msg and the broadcast registrations. Texts
 * handed back to a page are malloc copies that the page releases through free_result.
 */
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "comm_center/comm_center.h"
#include "logging/log.h"
#include "platform/process.h"
#include "sys/shared_memory.h"
#include "text/text_convert.h"

namespace omra_zast::common {

namespace {

// A copy of the text from malloc, which free_result releases; nullptr when memory ran out.
char* page_copy(const std::string& text) {
    // The extra byte holds the NUL, so an empty text still yields a valid "" string.
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

void page_call_service(const char* name, const char* body, char** result) {
    if (name == nullptr || body == nullptr || result == nullptr) {
        VLOG(error, "[comm_center] call_service invalid param.");
        // The page host releases whatever it was given, so it is given something.
        if (result != nullptr)
            *result = page_copy(std::string());
        return;
    }
    VLOG(notice, "call_service:%s, from js", name);
    std::string answer;
    // An unknown service leaves answer empty, so the page receives "".
    call_service(name, body, answer);
    *result = page_copy(answer);
}

// A page's context is the owner its subscriptions were made with, so passing it here drops them
// all.
void page_unregister_broadcasts(void* context) {
    unregister_broadcasts(static_cast<const void*>(context));
}

void page_free_result(char* result) {
    std::free(result);
}

void page_send_broadcast(const char* name, const char* body) {
    if (name == nullptr || body == nullptr) {
        VLOG(error, "[comm_center] send_broadcast invalid param.");
        return;
    }
    VLOG(notice, "send_broadcast:%s, from js", name);
    post_msg(name, std::string(body));
}

constexpr js_bridge_table page_table = {
    &page_call_service, &register_js_broadcast, &page_unregister_broadcasts,
    &page_free_result,  &page_send_broadcast,   &asyn_call_service,
};

}  // namespace

const js_bridge_table& js_bridge() {
    return page_table;
}

bool publish_js_bridge() {
    // Kept open for the life of the process, so that a page host opening it later finds it.
    static Shared_memory& mapping = *new Shared_memory;
    static std::mutex publishing;
    std::lock_guard lock(publishing);
    // After a success, later calls return at once. After a failure the mapping stays invalid, so
    // the next call tries again.
    if (mapping.valid())
        return true;
    std::u16string prefix;
    from_utf8(js_bridge_name_prefix, prefix);
    // Blocks left under the prefix by processes that have ended are removed before this process's
    // block is made.
    Shared_memory::remove_blocks_of_ended_processes(prefix, u"");
    std::u16string name;
    from_utf8(js_bridge_name_prefix + std::to_string(platform::current_process_id()), name);
    if (mapping.create_or_open(name, false, js_bridge_table_size) != 0) {
        VLOG(error, "[comm_center] publish_js_bridge, create mapping failed");
        return false;
    }
    mapping.remove_name_at_process_end();
    void* view = mapping.map(0, js_bridge_table_size);
    if (view == nullptr) {
        VLOG(error, "[comm_center] publish_js_bridge, map view failed");
        mapping.close();
        return false;
    }
    // The function pointers themselves are copied, so they are only usable by a page host inside
    // this same process.
    std::memcpy(view, &page_table, js_bridge_table_size);
    mapping.unmap(view);
    return true;
}

}  // namespace omra_zast::common
