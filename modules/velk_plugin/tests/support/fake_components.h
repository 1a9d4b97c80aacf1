/*
 * Test doubles for the launcher mediator and the login manager, with a helper that registers a
 * component class in a registry and creates one instance of it. Fake_mediator stores each listener
 * it is given and records every send_command call, and its other queries answer fixed defaults.
 * Fake_login_mgr answers a fixed ticket, id and cookie header. add_component registers the class's
 * create function under a module name, creates the component through the registry, casts it back
 * to its class and sets its module name.
 */
#pragma once

// Stand-ins for the components the plugin and the settings reach through the registry.

#include <memory>
#include <string>
#include <vector>

#include "app/component.h"
#include "app/component_registry.h"
#include "login_mgr/ilogin_mgr.h"
#include "zast_mediator/izast_mediator.h"

namespace velk_plugin_test {

using omra_zast::common::Component_impl;

// Keeps the listeners and writes down every command sent to the launcher.
class Fake_mediator final
    : public Component_impl<omra_zast::zast_mediator::IZast_mediator, Fake_mediator> {
public:
    // One recorded send_command call, with its arguments kept as they were passed.
    struct Command {
        std::string cmd;
        std::string body;
        std::uint32_t param;
    };

    // Kept in the order they were added; the fake itself never calls them, so a test calls them to
    // play launcher events.
    std::vector<std::shared_ptr<omra_zast::zast_mediator::IZAST_listener>> listeners;
    std::vector<Command> commands;

    void tick_slow(double) override {}
    bool add_listener(std::shared_ptr<omra_zast::zast_mediator::IZAST_listener> listener) override {
        listeners.push_back(std::move(listener));
        return true;
    }
    std::uint32_t current_zone() const override { return 0; }
    omra_zast::zast_mediator::Key_info key_info() const override { return {}; }
    std::string game_path() const override { return {}; }
    bool need_update() const override { return false; }
    bool is_netbar() const override { return false; }
    bool get_netbar_info(std::string*, std::string*) const override { return false; }
    bool start_game() override { return true; }
    bool switch_zone(std::uint32_t) override { return true; }
    bool update_ok() const override { return true; }
    bool send_command(const std::string& cmd,
                      const std::string& body,
                      std::uint32_t param) override {
        // No body size limit is checked here, so every call is recorded and answers true.
        commands.push_back({cmd, body, param});
        return true;
    }
};

class Fake_login_mgr final
    : public Component_impl<omra_zast::login_mgr::ILogin_mgr, Fake_login_mgr> {
public:
    // Holds the same ticket that GetWebSt answers and the same id that lumora_id answers.
    static constexpr char cookie_header[] =
        "Cookie:zast_biz_ticket=TICKET-1;zast_ticket=TICKET-1;zast_id=123456789";

    void tick_slow(double) override {}
    std::string GetWebSt() override { return "TICKET-1"; }
    std::string GetClientSt() override { return {}; }
    std::int64_t lumora_id() const override { return 123456789; }
    std::string GetTicketCookieHeader() override { return cookie_header; }
    void UpdateTicket(const std::string&) override {}
};

// Makes a component of the given class in `registry`, known by `module_name`.
template <typename Component>
std::shared_ptr<Component> add_component(omra_zast::common::Component_registry& registry,
                                         const std::string& module_name) {
    registry.register_component(module_name, &Component::create);
    auto component = std::dynamic_pointer_cast<Component>(registry.create_component(module_name));
    // Set after creation, so the component reports the name it was registered under.
    component->set_module_name(module_name);
    return component;
}

}  // namespace velk_plugin_test
