#pragma once

// What other modules learn of the launcher: the launcher mediator calls every registered
// listener, on the main thread, for each launcher event. Every default does nothing and
// answers true, so a listener overrides only what it follows.

#include <cstdint>
#include <string>

namespace omra_zast::zast_mediator {

class IZAST_listener {
public:
    virtual bool on_game_start(std::uint32_t /*process_id*/) { return true; }
    virtual bool on_game_end(std::uint32_t /*process_id*/) { return true; }
    virtual bool on_zone_change(std::uint32_t /*zone_id*/) { return true; }
    virtual bool on_set_userinfo(std::int64_t /*lumora_id*/,
                                 int /*login_type*/,
                                 const std::string& /*account_id*/,
                                 std::uint32_t /*zone_id*/,
                                 const std::string& /*game_path*/,
                                 std::uint32_t /*game_id*/) {
        return true;
    }
    virtual bool on_update_begin() { return true; }
    virtual bool on_update_end(int /*result*/) { return true; }
    virtual bool on_parent_exit() { return true; }
    // A launcher command the mediator does not know itself: its name, raw body and param.
    virtual bool on_com_cmd(const std::string& /*cmd*/,
                            const std::string& /*body*/,
                            std::uint32_t /*param*/) {
        return true;
    }
    virtual bool on_plugin_ready() { return true; }
    virtual bool on_once_info(const std::string& /*game_id*/,
                              const std::string& /*zast_id*/,
                              const std::string& /*ticket*/) {
        return true;
    }

protected:
    // Listeners are held by shared pointers made from their own class, never deleted
    // through this interface.
    ~IZAST_listener() = default;
};

}  // namespace omra_zast::zast_mediator
