/*
 * Loads the factory library lazily and creates the component factory from it.
 * create_tarnis_component asks the process's factory for a component and initialises it;
 * release_tarnis_component hands a component back. The loader behind tarnis_component_factory is
 * built once over the executable's folder and never deleted. A failed load or create is logged to
 * the debug output, and factory() tries again on the next call because factory_ stays null.
 */
#include "tarnis_factory.h"

#include <fmt/format.h>

#include <utility>

#include "factory_location.h"
#include "platform/debug_output.h"
#include "platform/file_version.h"

namespace Tarnis {

Tarnis_factory_loader::Tarnis_factory_loader(std::filesystem::path helper_dir)
    : helper_dir_(std::move(helper_dir)) {}

ITarnisComponentFactory* Tarnis_factory_loader::factory() {
    if (factory_ == nullptr) {
        // The factory is the component of its own id; its interface is that component's.
        factory_ = static_cast<ITarnisComponentFactory*>(create_from_library(component_factory_id));
        if (factory_ == nullptr) {
            platform::output_debug_string(
                "[Tarnis_Error] Create ComponentFactory in TarnisFact.dll Fail\n");
        }
    }
    return factory_;
}

// A library that is loaded already serves again without the configuration being read.
bool Tarnis_factory_loader::load_library() {
    // Later calls skip locating the library, so a configuration change takes no effect once
    // loading has succeeded.
    if (library_.loaded()) {
        return true;
    }
    const std::string path = locate_factory_dll(helper_dir_.string());
    // An empty path means the configuration named no factory library, and no load is attempted.
    return !path.empty() && library_.load(platform::library_file_for(path));
}

ITarnisComponent* Tarnis_factory_loader::create_from_library(TarnisComponentId id) {
    if (!load_library()) {
        platform::output_debug_string("[Tarnis_Error] Load TarnisFact.dll Fail.\n");
        return nullptr;
    }
    // Looked up on every create; a library without the export yields null each time.
    const auto create = library_.function<CreateComponentFunction>(create_component_symbol);
    if (create == nullptr) {
        platform::output_debug_string("[Tarnis_Error] Can't find CreateComponent().\n");
        return nullptr;
    }
    ITarnisComponent* component = create(id, 0);
    if (component == nullptr) {
        platform::output_debug_string(
            fmt::format("[Tarnis_Error] CreateComponent(ComponentId={}) return null.\n", id));
    }
    return component;
}

ITarnisComponentFactory* tarnis_component_factory() {
    // Never deleted, so the factory stays reachable while other statics are destroyed.
    static Tarnis_factory_loader& loader =
        *new Tarnis_factory_loader(platform::executable_path().parent_path());
    return loader.factory();
}

ITarnisComponent* create_tarnis_component(TarnisComponentId id) {
    ITarnisComponentFactory* factory = tarnis_component_factory();
    if (factory == nullptr) {
        return nullptr;
    }
    ITarnisComponent* component = factory->CreateComponent(id, 0);
    // A non-zero Initialize result counts as failure; the component is handed back before null is
    // returned.
    if (component != nullptr && component->Initialize(0) != 0) {
        release_tarnis_component(component);
        return nullptr;
    }
    return component;
}

void release_tarnis_component(ITarnisComponent* component) {
    if (component == nullptr) {
        return;
    }
    // Only a zero result leaves the release to the caller, so the component then releases itself.
    if (tarnis_component_factory()->ReleaseComponent(component) == 0) {
        component->Release(0);
    }
}

}  // namespace Tarnis
