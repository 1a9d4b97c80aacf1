#include "page_bridge.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/shared_memory.h"

namespace tarnis_fact {

std::optional<js_bridge_table> find_page_bridge() {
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
    platform::Shm_object::unmap(view, js_bridge_table_size);
    if (table.call_service == nullptr || table.register_js_broadcast == nullptr ||
        table.unregister_broadcasts == nullptr || table.free_result == nullptr ||
        table.send_broadcast == nullptr || table.asyn_call_service == nullptr) {
        return std::nullopt;
    }
    return table;
}

}  // namespace tarnis_fact
