/*
 * Keeps named request services and message services, at most one of each per name, and runs them
 * for native code and pages. Each call copies the handler under the registry lock and runs it
 * after the lock is released, so a handler may register or call other services. Registering a name
 * again replaces the earlier handler and owner. unregister_services removes every entry whose
 * owner matches.
 */
#include <string>

#include "comm_center/comm_center.h"
#include "comm_center/comm_registry.h"
#include "comm_center/loggable_body.h"
#include "json/json_util.h"
#include "logging/log.h"
#include "tasks/async_task_mgr.h"

namespace omra_zast::common {

namespace {

// A copy of the name's handler, so that it runs without the lock; empty when none.
template <typename Service>
auto handler_of(comm::By_name<Service> comm::Registry::*services, std::string_view name) {
    comm::Registry& shared = comm::registry();
    std::lock_guard lock(shared.mutex);
    const auto service = (shared.*services).find(name);
    // An unknown name yields an empty std::function of the handler's type, which the callers test
    // before calling.
    return service != (shared.*services).end() ? service->second.handler
                                               : decltype(service->second.handler)();
}

template <typename Service>
void erase_owned(comm::By_name<Service>& services, const void* owner) {
    std::erase_if(services, [owner](const auto& entry) { return entry.second.owner == owner; });
}

}  // namespace

void register_service(std::string_view name, service_handler handler, const void* owner) {
    comm::Registry& shared = comm::registry();
    std::lock_guard lock(shared.mutex);
    shared.services.insert_or_assign(std::string(name), comm::Service{std::move(handler), owner});
}

void register_msg_service(std::string_view name, msg_handler handler, const void* owner) {
    comm::Registry& shared = comm::registry();
    std::lock_guard lock(shared.mutex);
    shared.msg_services.insert_or_assign(std::string(name),
                                         comm::Msg_service{std::move(handler), owner});
}

bool call_service(std::string_view name, const std::string& body, std::string& result) {
    const std::string service_name(name);
    VLOG(notice, "call_service:%s, body:%s", service_name.c_str(),
         comm::loggable_body(body).c_str());
    const service_handler handler = handler_of(&comm::Registry::services, name);
    // With no service, result is left untouched, and false tells the caller that nobody answered.
    if (!handler)
        return false;
    handler(body, result);
    VLOG(notice, "on call_service:%s, ret:%s", service_name.c_str(),
         comm::loggable_body(result).c_str());
    return true;
}

void call_msg_service(std::string_view name, const msg_ptr& msg) {
    const msg_handler handler = handler_of(&comm::Registry::msg_services, name);
    if (handler)
        handler(msg);
}

void asyn_call_service(const char* name,
                       const char* body,
                       void* context,
                       js_async_callback callback,
                       const char* user_data) {
    if (name == nullptr || body == nullptr || context == nullptr || callback == nullptr) {
        VLOG(error, "[comm_center] call_service_asyn invalid param.");
        return;
    }
    VLOG(notice, "asyn_call_service:%s, from js", name);
    // name, body and user_data are copied into the task because the caller's pointers need not
    // outlive this call. A null user_data becomes an empty text.
    async_task_mgr().post_task([name = std::string(name), body = std::string(body), context,
                                callback,
                                user_data = std::string(user_data != nullptr ? user_data : "")] {
        std::string result;
        // The return value is ignored, so an unknown service still calls back, with the empty
        // result.
        call_service(name, body, result);
        callback(context, result.c_str(), user_data.c_str());
    });
}

void unregister_services(const void* owner) {
    comm::Registry& shared = comm::registry();
    std::lock_guard lock(shared.mutex);
    // Both maps are swept under one lock, so no lookup sees one swept and the other not. A handler
    // already copied out by a running call may still run.
    erase_owned(shared.services, owner);
    erase_owned(shared.msg_services, owner);
}

void fill_msg_from_body(msg_base& msg, const std::string& body) {
    Json::Value value;
    // A body that does not parse leaves the message unchanged, seq_num_ included.
    if (!JsonParse(body, value))
        return;
    // Only a numeric member sets seq_num_, truncated to 16 bits: 70000 becomes 4464.
    const Json::Value* seq_num = JsonFindMember(value, "seq_num_");
    if (seq_num != nullptr && seq_num->isNumeric()) {
        std::int32_t number = 0;
        read_json_field(*seq_num, number);
        msg.seq_num_ = static_cast<std::uint16_t>(number);
    }
    msg.from_json(value);
}

}  // namespace omra_zast::common
