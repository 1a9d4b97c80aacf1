/*
 * Hands out components by id: a new Ui_library each time, or the one process-wide Script_manager.
 * Any other id is logged and answered with null. ReleaseComponent frees nothing.
 */
#include "component_factory.h"

#include <string>

#include "library_log.h"
#include "ui_library.h"

namespace tarnis_fact {

Component_factory& Component_factory::get() {
    // The static is built on first call, and C++ makes that first construction thread-safe.
    static Component_factory factory;
    return factory;
}

Tarnis::ITarnisComponent* Component_factory::CreateComponent(Tarnis::TarnisComponentId id,
                                                             std::uintptr_t) {
    switch (id) {
        case Tarnis::ui_lib_id:
            return new Ui_library();
        case Tarnis::lua_script_manager_id:
            return &Script_manager::get();
        default:
            library_log("CreateComponent: no component " + std::to_string(id));
            return nullptr;
    }
}

std::int32_t Component_factory::ReleaseComponent(Tarnis::ITarnisComponent*) {
    return 0;
}

Script_manager& Script_manager::get() {
    static Script_manager manager;
    return manager;
}

}  // namespace tarnis_fact
