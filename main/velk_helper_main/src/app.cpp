#include "app.h"

#include "app/component_registry.h"
#include "helper_setup.h"
#include "logging/log.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/process.h"
#include "tasks/async_task_mgr.h"

namespace omra_zast {

namespace {

struct Component_name {
    const char* class_name;
    const char* module_name;
};

// Creation order is also the order of every broadcast, uninit included.
constexpr Component_name components[] = {
    {"Login_mgr", "login_mgr"},
    {"mira_plugin::Mira_plugin", "mira_plugin"},
    {"Download_mgr", "download_mgr"},
    {"zast_mediator::Zast_mediator", "zast_mediator"},
};

void generate_components() {
    auto& registry = common::Component_registry::instance();
    for (const auto& name : components) {
        if (const auto component = registry.create_component(name.class_name))
            component->set_module_name(name.module_name);
    }
}

}  // namespace

App::App(int argc, char** argv)
    : Application(argc,
                  argv,
                  {.run_loop = true,
                   .frame_interval_ms = 50,
                   .single_instance = true,
                   .mutex_name = single_instance_mutex_name}) {
    platform::output_debug_string("Tarnis Initialize!");
    enter_executable_directory();
    start_logging();
    generate_components();
    auto& registry = common::Component_registry::instance();
    // A component that fails to initialise stays and keeps receiving frames.
    registry.init_all();
    registry.start_all();
    start_time = platform::performance_counter();
}

void App::on_frame() {
    const std::int64_t now = platform::performance_counter();
    common::async_task_mgr().run_main_queue();
    common::Component_registry::instance().tick_all(static_cast<double>(now - start_time) /
                                                    1000000.0);
}

void App::on_exit_requested() {
    common::Component_registry::instance().app_exit_all();
}

void App::shutdown() {
    common::Component_registry::instance().uninit_all();
    VLOG(notice, "[main]shutdown");
    base::logger().stop();
    // No destructor of a static or component object runs: the process ends here.
    platform::terminate_current_process(0);
}

}  // namespace omra_zast
