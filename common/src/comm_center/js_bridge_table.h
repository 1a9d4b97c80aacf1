#pragma once

// The table through which page scripts reach the communication centre. The helper publishes
// it in the shared-memory object named js_bridge_name_prefix followed by its process id in
// decimal ("comm_center1234"); a page host in the same process opens that object by name,
// reads the table and calls through it. Every text is NUL-terminated UTF-8.

#include <cstdint>

extern "C" {

// A page's subscription: called with the context it subscribed with, the broadcast's name and
// its body.
typedef void (*js_broadcast_func)(void* context, const char* name, const char* body);
// The answer of an asynchronous call, on a worker thread: the caller's context, the service's
// result ("" when no service answered) and the caller's user data.
typedef void (*js_async_callback)(void* context, const char* result, const char* user_data);

typedef void (*js_call_service_func)(const char* name, const char* body, char** result);
typedef void (*js_register_broadcast_func)(const char* name,
                                           void* context,
                                           js_broadcast_func function);
typedef void (*js_unregister_broadcasts_func)(void* context);
typedef void (*js_free_result_func)(char* result);
typedef void (*js_send_broadcast_func)(const char* name, const char* body);
typedef void (*js_asyn_call_service_func)(const char* name,
                                          const char* body,
                                          void* context,
                                          js_async_callback callback,
                                          const char* user_data);

struct js_bridge_table {
    // Runs the service and stores a new text into *result ("" when no service answered);
    // release it with free_result.
    js_call_service_func call_service;
    // Subscribes; the same (context, function) twice for a name is one subscription.
    js_register_broadcast_func register_js_broadcast;
    // Drops every subscription made with this context.
    js_unregister_broadcasts_func unregister_broadcasts;
    js_free_result_func free_result;
    js_send_broadcast_func send_broadcast;
    // Runs the service on a worker thread and calls back there.
    js_asyn_call_service_func asyn_call_service;
};

}  // extern "C"

inline constexpr char js_bridge_name_prefix[] = "comm_center";
// The object holds the table and nothing else: six pointer-sized entries.
inline constexpr std::uint32_t js_bridge_table_size = sizeof(js_bridge_table);
static_assert(js_bridge_table_size == 6 * sizeof(void*));
