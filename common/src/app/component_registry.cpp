/*
 * Keeps factories keyed by class name and, in creation order, every component made from them.
 * Creating appends to that list; lookups and all broadcasts walk it front to back and skip the
 * null entries a factory can return. Registration may run during static initialisation, so the
 * registry lives behind a function-local reference reached through instance().
 */
#include "app/component_registry.h"

namespace omra_zast::common {

Component_registry& Component_registry::instance() {
    // Deliberately leaked: components stay alive until the process terminates itself.
    static Component_registry& registry = *new Component_registry;
    return registry;
}

bool Component_registry::register_component(const std::string& class_name, Factory factory) {
    if (!factory)
        return false;
    // try_emplace inserts only for a new name, and .second reports whether it did.
    return factories_.try_emplace(class_name, std::move(factory)).second;
}

std::shared_ptr<IComponent> Component_registry::create_component(const std::string& class_name) {
    const auto found = factories_.find(class_name);
    if (found == factories_.end())
        return nullptr;
    // A null result is still appended and returned, so each call grows instances_ by one.
    auto component = found->second();
    instances_.push_back(component);
    return component;
}

std::shared_ptr<IComponent> Component_registry::find_component(
    const std::string& module_name) const {
    for (const auto& component : instances_) {
        if (component && component->module_name() == module_name)
            return component;
    }
    return nullptr;
}

// A factory may hand back nothing; that entry is kept but never called.
template <typename Action>
void Component_registry::for_each_component(Action action) const {
    for (const auto& component : instances_) {
        if (component)
            action(*component);
    }
}

bool Component_registry::init_all() {
    bool all_succeeded = true;
    for_each_component(
        [&](IComponent& component) { all_succeeded = component.init() && all_succeeded; });
    return all_succeeded;
}

void Component_registry::start_all() {
    for_each_component([](IComponent& component) { component.start(); });
}

void Component_registry::tick_all(double ms_since_start) {
    for_each_component([=](IComponent& component) { component.tick(ms_since_start); });
}

std::optional<double> Component_registry::next_tick_due(double ms_since_start) const {
    std::optional<double> earliest;
    for_each_component([&](IComponent& component) {
        const std::optional<double> due = component.next_tick_due(ms_since_start);
        // With the missing-value check and strict <, dues of none, 120 and 80 give 80, and all
        // none gives none.
        if (due && (!earliest || *due < *earliest))
            earliest = due;
    });
    return earliest;
}

void Component_registry::app_exit_all() {
    for_each_component([](IComponent& component) { component.on_app_exit(); });
}

void Component_registry::uninit_all() {
    for_each_component([](IComponent& component) { component.uninit(); });
}

}  // namespace omra_zast::common
