#pragma once

// One UI library component of a given interface, created through the process's factory and
// released by the factory's rule when the holder goes.

#include <cstddef>

#include "tarnis/tarnis_component.h"
#include "tarnis/ui_lib.h"
#include "tarnis_factory.h"

namespace Tarnis {

template <typename Interface>
struct Tarnis_component_traits;

template <>
struct Tarnis_component_traits<IUILib> {
    static constexpr TarnisComponentId id = ui_lib_id;
    static IUILib* interface_of(ITarnisComponent* component) {
        return static_cast<IUILib*>(component);
    }
};

template <>
struct Tarnis_component_traits<IUILuaScriptManager> {
    static constexpr TarnisComponentId id = lua_script_manager_id;
    // The script manager is the component's second interface, one pointer past its address.
    static IUILuaScriptManager* interface_of(ITarnisComponent* component) {
        return reinterpret_cast<IUILuaScriptManager*>(reinterpret_cast<std::byte*>(component) +
                                                      sizeof(void*));
    }
};

template <typename Interface>
class TTarnisPtr {
public:
    TTarnisPtr() : component_(create_tarnis_component(Tarnis_component_traits<Interface>::id)) {}
    ~TTarnisPtr() { reset(); }
    TTarnisPtr(const TTarnisPtr&) = delete;
    TTarnisPtr& operator=(const TTarnisPtr&) = delete;

    // Null when the component could not be created.
    Interface* get() const {
        return component_ == nullptr ? nullptr
                                     : Tarnis_component_traits<Interface>::interface_of(component_);
    }

    // Releases the component now.
    void reset() {
        release_tarnis_component(component_);
        component_ = nullptr;
    }

private:
    ITarnisComponent* component_;
};

}  // namespace Tarnis
