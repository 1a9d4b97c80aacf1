#pragma once

// The process-wide switchboard between modules and page scripts. Modules offer named services
// that take a JSON body and fill a JSON result; modules and pages subscribe to named
// broadcasts that carry a message or a body text. Remote applications, known by an integer id
// and a send function their registrar supplies, exchange subscriptions and broadcasts as JSON
// packets. Pages reach the centre through the table that publish_js_bridge publishes.
//
// Every registration names an owner, an opaque pointer; page subscriptions name a context,
// which counts as their owner. Registries are shared by all threads; handlers are never
// called while they are locked, so a handler may use the centre.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "comm_center/control_base.h"
#include "comm_center/js_bridge_table.h"
#include "comm_center/msg_base.h"

namespace omra_zast::common {

// Fills `result` from the request body.
using service_handler = std::function<void(const std::string& body, std::string& result)>;
using msg_handler = std::function<void(const msg_ptr& msg)>;
using text_handler = std::function<void(const std::string& body)>;
// Sends one packet (its text and length without terminator) to a remote application.
using remote_send_func = void (*)(int app_id, const char* packet, unsigned length);

// Never 0; the first is 2 and after 65535 comes 1.
std::uint16_t next_seq();

// A second registration under a name replaces handler and owner.
void register_service(std::string_view name, service_handler handler, const void* owner);
void register_msg_service(std::string_view name, msg_handler handler, const void* owner);
// Synchronous; `result` is left as it is when no service answers. Answers whether one did.
// May be called from any thread: the handler runs on the caller's.
bool call_service(std::string_view name, const std::string& body, std::string& result);
void call_msg_service(std::string_view name, const msg_ptr& msg);
// Runs the service on a worker and calls callback(context, result, user_data) there, with ""
// when no service answered. A null name, body or context is refused; a null user data is "".
void asyn_call_service(const char* name,
                       const char* body,
                       void* context,
                       js_async_callback callback,
                       const char* user_data);

// Subscriptions, delivered in registration order; the same handler twice is delivered twice.
void register_broadcast(std::string_view name, msg_handler handler, const void* owner);
void register_text_broadcast(std::string_view name, text_handler handler, const void* owner);
// A page's subscription; the same (context, function) twice for a name is kept once.
void register_js_broadcast(const char* name, void* context, js_broadcast_func function);

// Every text and message service of the owner.
void unregister_services(const void* owner);
// Every module and text subscription of the owner and every page subscription whose context
// is the owner. Slices of a broadcast still pending skip them too.
void unregister_broadcasts(const void* owner);

// Broadcasts a message under its name (pass msg->name_): numbers it when unnumbered; an
// `async_` message reaches subscribers in time slices.
void post_msg(std::string_view name, const msg_ptr& msg);
// Broadcasts a body text to text and page subscribers and to remote applications that asked
// for the name.
void post_msg(std::string_view name, const std::string& body);
// One time slice of an `async_` message's delivery to module subscribers: a handler that ran
// 50 ms or more ends the slice, and the rest follow from the main-thread queue.
void post_msg_cpp_func(std::string_view name, const msg_ptr& msg);
// The same for page subscribers; not on time, the whole delivery waits for the main-thread
// queue.
void post_msg_js_func(std::string_view name, const msg_ptr& msg, bool on_time);

// Enters or replaces the application and asks it for every name subscribed here.
void register_remote_app(int app_id, remote_send_func send);
// One packet of the application: `length` bytes at most, up to a NUL. Unparsable packets are
// ignored.
void process_remote_pack(int app_id, const char* data, unsigned length);
// Asks every remote application, or one, for broadcasts of the name.
void send_request_to_reg_msg(std::string_view name);
void send_request_to_reg_msg(int app_id, std::string_view name);
// Every name subscribed here: 0 until some remote application was asked for it, then 1.
std::map<std::string, int, std::less<>> listen_names();

// The page table, as published.
const js_bridge_table& js_bridge();
// Publishes the page table under "comm_center<pid>" for the life of the process. Answers
// whether it is published; a failure is logged and leaves the centre working for modules.
bool publish_js_bridge();

// An object derived from control_base is known by its control_base part, as its destructor
// removes it by that address.
inline void register_service(std::string_view name,
                             service_handler handler,
                             const control_base* owner) {
    register_service(name, std::move(handler), static_cast<const void*>(owner));
}
inline void register_msg_service(std::string_view name,
                                 msg_handler handler,
                                 const control_base* owner) {
    register_msg_service(name, std::move(handler), static_cast<const void*>(owner));
}
inline void register_broadcast(std::string_view name,
                               msg_handler handler,
                               const control_base* owner) {
    register_broadcast(name, std::move(handler), static_cast<const void*>(owner));
}
inline void register_text_broadcast(std::string_view name,
                                    text_handler handler,
                                    const control_base* owner) {
    register_text_broadcast(name, std::move(handler), static_cast<const void*>(owner));
}
inline void unregister_services(const control_base* owner) {
    unregister_services(static_cast<const void*>(owner));
}
inline void unregister_broadcasts(const control_base* owner) {
    unregister_broadcasts(static_cast<const void*>(owner));
}

// Fills a fresh message of a service's type from a request body: "seq_num_" when the body has
// it as a number, then the declared fields.
void fill_msg_from_body(msg_base& msg, const std::string& body);

// Offers a message type as a service in both forms under one name: pages and call_service
// send a JSON body and get the message back as JSON after the handler filled its answer;
// call_msg_service hands over a message, which reaches the handler when it is of type Msg.
template <typename Msg, typename Owner>
void register_msg_type_service(std::string_view name,
                               std::function<void(const std::shared_ptr<Msg>&)> handler,
                               const Owner* owner) {
    static_assert(std::is_base_of_v<msg_base, Msg>);
    register_service(
        name,
        [handler](const std::string& body, std::string& result) {
            const auto msg = std::make_shared<Msg>();
            fill_msg_from_body(*msg, body);
            handler(msg);
            msg->to_string(result);
        },
        owner);
    register_msg_service(
        name,
        [handler](const msg_ptr& msg) {
            if (const auto typed = std::dynamic_pointer_cast<Msg>(msg))
                handler(typed);
        },
        owner);
}

}  // namespace omra_zast::common
