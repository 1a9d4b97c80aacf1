/*
 * Links the centre to remote applications, each known by an id and a send function.
 * register_remote_app stores the function and sends it a register packet for every name in
 * listen_names. process_remote_pack either records a name a remote asked for or hands a remote
 * broadcast to local subscribers. forward_to_remote sends a local broadcast only to remotes that
 * registered its name. Registry reads happen under the lock, and the copied send functions are
 * called after it is released, so a send may reenter the centre.
 */
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "comm_center/comm_center.h"
#include "comm_center/comm_center_data.h"
#include "comm_center/comm_registry.h"
#include "comm_center/loggable_body.h"
#include "logging/log.h"

namespace omra_zast::common {

namespace {

using Remote_app = std::pair<int, remote_send_func>;

// The size passed is the text's length without the terminating NUL, although the pointer still
// ends with one.
void send_packet(const Remote_app& app, const comm_center_data& packet) {
    const std::string text = packet.to_string();
    app.second(app.first, text.c_str(), static_cast<unsigned>(text.size()));
}

comm_center_data register_packet(std::string_view name) {
    return {comm_center_data::type_register, std::string(name), std::string()};
}

// Value 1 marks a name that has been sent to at least one remote; add_listen_name inserts it as 0
// before asking.
void mark_asked(std::string_view name) {
    comm::Registry& shared = comm::registry();
    std::lock_guard lock(shared.mutex);
    shared.listen_names.insert_or_assign(std::string(name), 1);
}

}  // namespace

void register_remote_app(int app_id, remote_send_func send) {
    std::vector<std::string> names;
    {
        comm::Registry& shared = comm::registry();
        std::lock_guard lock(shared.mutex);
        // Replacing an existing id only overwrites its send function; the names it subscribed to
        // in remote_subscriptions stay.
        shared.remote_apps.insert_or_assign(app_id, send);
        for (const auto& [name, mark] : shared.listen_names)
            names.push_back(name);
    }
    for (const std::string& name : names)
        send_request_to_reg_msg(app_id, name);
}

void process_remote_pack(int app_id, const char* data, unsigned length) {
    if (data == nullptr) {
        VLOG(error, "[comm_center] process_remote_pack invalid param.");
        return;
    }
    comm_center_data packet;
    // strnlen stops at the first NUL within length, so trailing NULs never reach the parser. A
    // packet that fails to parse keeps type 0 and falls through both branches.
    packet.from_string(std::string_view(data, ::strnlen(data, length)));
    if (packet.type == comm_center_data::type_register) {
        comm::Registry& shared = comm::registry();
        std::lock_guard lock(shared.mutex);
        // operator[] creates the app's set on its first register packet. The name is recorded even
        // when the id has no send function yet.
        shared.remote_subscriptions[app_id].insert(packet.cmd);
    } else if (packet.type == comm_center_data::type_broadcast) {
        VLOG(error, "on_broadcast remote:%s, body:%s", packet.cmd.c_str(),
             comm::loggable_body(packet.data).c_str());
        // Not forwarded: remote applications exchange broadcasts through their own links.
        comm::deliver_locally(packet.cmd, packet.data);
    }
}

void send_request_to_reg_msg(std::string_view name) {
    std::vector<Remote_app> apps;
    {
        comm::Registry& shared = comm::registry();
        std::lock_guard lock(shared.mutex);
        for (const auto& [app_id, send] : shared.remote_apps) {
            if (send != nullptr)
                apps.emplace_back(app_id, send);
        }
    }
    // mark_asked runs once per remote sent to; with no remotes the name stays at 0 in
    // listen_names.
    for (const Remote_app& app : apps) {
        send_packet(app, register_packet(name));
        mark_asked(name);
    }
}

void send_request_to_reg_msg(int app_id, std::string_view name) {
    remote_send_func send = nullptr;
    {
        comm::Registry& shared = comm::registry();
        std::lock_guard lock(shared.mutex);
        const auto app = shared.remote_apps.find(app_id);
        if (app != shared.remote_apps.end())
            send = app->second;
    }
    // An unknown id, or one registered with a null function, sends nothing and leaves the name's
    // mark unchanged.
    if (send == nullptr)
        return;
    send_packet({app_id, send}, register_packet(name));
    mark_asked(name);
}

std::map<std::string, int, std::less<>> listen_names() {
    comm::Registry& shared = comm::registry();
    std::lock_guard lock(shared.mutex);
    return shared.listen_names;
}

namespace comm {

void add_listen_name(std::string_view name) {
    {
        Registry& shared = registry();
        std::lock_guard lock(shared.mutex);
        // try_emplace fails for a name already listed, so each name is asked of the current
        // remotes only once here. Remotes registered later get it from register_remote_app.
        if (!shared.listen_names.try_emplace(std::string(name), 0).second)
            return;
    }
    send_request_to_reg_msg(name);
}

void forward_to_remote(std::string_view name, const std::string& cmd, const std::string& body) {
    std::vector<Remote_app> apps;
    {
        Registry& shared = registry();
        std::lock_guard lock(shared.mutex);
        for (const auto& [app_id, names] : shared.remote_subscriptions) {
            const auto app = shared.remote_apps.find(app_id);
            // A remote needs both a subscription for the name and a non-null send function. An id
            // that only subscribed, without registering, is skipped.
            if (names.contains(name) && app != shared.remote_apps.end() && app->second != nullptr)
                apps.push_back(*app);
        }
    }
    const comm_center_data packet{comm_center_data::type_broadcast, cmd, body};
    for (const Remote_app& app : apps) {
        send_packet(app, packet);
        VLOG(error, "send_broadcast to remote, app id:%d, cmd:%s", app.first, cmd.c_str());
    }
}

}  // namespace comm

}  // namespace omra_zast::common
