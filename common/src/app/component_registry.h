#pragma once

// The process-wide list of component factories and of the components made from them.
//
// A component's source file registers its class at static-initialisation time:
//
//   namespace {
//   const omra_zast::common::Component_registrar registrar{"Login_mgr", &Login_mgr::create};
//   }
//
// The registrar only runs when its object file is part of the program: a component kept in a
// static library must be linked whole (an OBJECT library, or --whole-archive), since nothing
// else refers to that file.
//
// Everything but registration runs on the main thread, so the registry has no lock.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/component.h"

namespace omra_zast::common {

class Component_registry {
public:
    using Factory = std::function<std::shared_ptr<IComponent>()>;

    // The process's registry, made on first use and never destroyed, so that registrars of
    // any translation unit can reach it during static initialisation.
    static Component_registry& instance();

    Component_registry() = default;
    Component_registry(const Component_registry&) = delete;
    Component_registry& operator=(const Component_registry&) = delete;

    // False when the name is taken (the first factory stays) or the factory is empty.
    bool register_component(const std::string& class_name, Factory factory);
    // Empty for an unknown name. Every call makes a new component and keeps it.
    std::shared_ptr<IComponent> create_component(const std::string& class_name);
    // The first component, in creation order, whose module name matches byte for byte.
    std::shared_ptr<IComponent> find_component(const std::string& module_name) const;

    // Broadcasts in creation order. init_all calls every component even after a failure and
    // returns whether all succeeded.
    bool init_all();
    void start_all();
    void tick_all(double ms_since_start);
    // The earliest time any component needs a frame; no value when none needs one.
    std::optional<double> next_tick_due(double ms_since_start) const;
    void app_exit_all();
    void uninit_all();

private:
    template <typename Action>
    void for_each_component(Action action) const;

    std::map<std::string, Factory> factories_;
    std::vector<std::shared_ptr<IComponent>> instances_;
};

// Another module's interface: empty when that module is absent or is not an Interface.
template <typename Interface>
std::shared_ptr<Interface> find_component_as(
    const std::string& module_name,
    const Component_registry& registry = Component_registry::instance()) {
    return std::dynamic_pointer_cast<Interface>(registry.find_component(module_name));
}

struct Component_registrar {
    Component_registrar(const std::string& class_name, Component_registry::Factory factory) {
        Component_registry::instance().register_component(class_name, std::move(factory));
    }
};

}  // namespace omra_zast::common
