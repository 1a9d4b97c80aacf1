#pragma once

// The UI library's component factory: found through the configuration, created once per
// process and kept; every component comes from it.

#include <filesystem>

#include "platform/dynamic_library.h"
#include "tarnis/tarnis_component.h"

namespace Tarnis {

// Loads the factory library named by the configuration in `helper_dir` and creates the
// factory. Failures go to the debugger output; the next request tries again, but once the
// library is loaded the configuration is not read again.
class Tarnis_factory_loader {
public:
    explicit Tarnis_factory_loader(std::filesystem::path helper_dir);

    // Null while the factory cannot be created.
    ITarnisComponentFactory* factory();

private:
    bool load_library();
    ITarnisComponent* create_from_library(TarnisComponentId id);

    std::filesystem::path helper_dir_;
    platform::Dynamic_library library_;
    ITarnisComponentFactory* factory_ = nullptr;
};

// The process's factory, over the executable's folder; never released.
ITarnisComponentFactory* tarnis_component_factory();

// A component from the process's factory, initialised; null when there is no factory, the
// factory does not know the id or the component fails to initialise.
ITarnisComponent* create_tarnis_component(TarnisComponentId id);
// Offers the component back to the factory and releases it when the factory leaves that to
// the caller. Null is ignored.
void release_tarnis_component(ITarnisComponent* component);

}  // namespace Tarnis
