#pragma once

// The factory (component 361) that "CreateComponent" hands out, and the script manager
// (component 785) it makes besides the UI library.

#include "tarnis/tarnis_component.h"

namespace tarnis_fact {

class Component_factory final : public Tarnis::ITarnisComponentFactory {
public:
    // One factory per process; its Release does nothing.
    static Component_factory& get();

    std::int32_t Initialize(std::uintptr_t) override { return 0; }
    void Release(std::uintptr_t) override {}
    Tarnis::ITarnisComponent* CreateComponent(Tarnis::TarnisComponentId id,
                                              std::uintptr_t reserved) override;
    // Always 0: the caller releases every component itself.
    std::int32_t ReleaseComponent(Tarnis::ITarnisComponent* component) override;

private:
    Component_factory() = default;
};

// Hosts keep the address of its second interface after releasing the component, so there is
// one per process and Release leaves it alive. The library runs no scripts.
class Script_manager final : public Tarnis::ITarnisComponent, public Tarnis::IUILuaScriptManager {
public:
    static Script_manager& get();

    std::int32_t Initialize(std::uintptr_t) override { return 0; }
    void Release(std::uintptr_t) override {}
    std::int32_t GetScriptVersion() override { return 0; }

private:
    Script_manager() = default;
};

}  // namespace tarnis_fact
