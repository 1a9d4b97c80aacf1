/*
 * Looks up the communication centre's entry-point table, which sits in a shared-memory object
 * named after this process's id, and copies it out once it is complete.
 */
#include "page_bridge.h"

#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>

#include "platform/shared_memory.h"

namespace tarnis_fact {

namespace {

std::optional<js_bridge_table> read_published_table() {
    platform::Shm_object object;
    const std::string name = js_bridge_name_prefix + std::to_string(::getpid());
    if (object.create_or_open(name, true, js_bridge_table_size) != 0) {
        return std::nullopt;
    }
    void* view = object.map(0, js_bridge_table_size);
    if (view == nullptr) {
        return std::nullopt;
    }
    js_bridge_table table{};
    std::memcpy(&table, view, sizeof table);
    // The copy outlives the mapping, which is released at once.
    platform::Shm_object::unmap(view, js_bridge_table_size);
    // A table with any entry point still null counts as unpublished. Nothing is kept, so a later
    // lookup reads the object again.
    if (table.call_service == nullptr || table.register_js_broadcast == nullptr ||
        table.unregister_broadcasts == nullptr || table.free_result == nullptr ||
        table.send_broadcast == nullptr || table.asyn_call_service == nullptr) {
        return std::nullopt;
    }
    return table;
}

}  // namespace

std::optional<js_bridge_table> find_page_bridge() {
    // The lock keeps concurrent first lookups from reading the object twice.
    static std::mutex mutex;
    static std::optional<js_bridge_table> kept;
    const std::lock_guard lock(mutex);
    if (!kept) {
        kept = read_published_table();
    }
    return kept;
}

}  // namespace tarnis_fact
