#include "app.h"

#include <chrono>
#include <cmath>

#include "app/component_registry.h"
#include "app/launch_info.h"
#include "helper_setup.h"
#include "identity/kw_report_guid.h"
#include "identity/machine_id.h"
#include "logging/log.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/process.h"
#include "qos/qos.h"
#include "sys/console_output.h"
#include "tasks/async_task_mgr.h"

namespace omra_zast {

namespace {

using adapt_for_imports::qos::qos;
using adapt_for_imports::qos::Qos_report;

constexpr std::int32_t helper_qos_id = 17813;
constexpr std::int32_t start_qos_id = 7050;
constexpr std::int32_t start_qos_kind = 1;
constexpr std::uint32_t qos_stop_limit_ms = 1000;
// The last console lines get out to a reader that reads; one that does not holds the end no
// longer than this.
constexpr std::chrono::milliseconds console_flush_limit{1000};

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

// The machine GUID may read the disk or wait for another copy of the helper, so it is
// derived on a worker and reaches the reports that follow it.
void App::hand_identity_to_qos() {
    qos().set_qos_id(helper_qos_id);
    const common::Version version = get_version();
    qos().set_version(version.major, version.minor, version.build, version.revision);
    qos().set_machine_id(common::machine_id());
    qos().set_run_id(session_guid());
    qos().set_user_id(common::launch_info().account_id);
    qos().resend_persisted();
    common::async_task_mgr().post_task(
        [] { qos().set_machine_guid(common::get_kw_report_guid()); });
}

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
    hand_identity_to_qos();
    generate_components();
    auto& registry = common::Component_registry::instance();
    // A component that fails to initialise stays and keeps receiving frames.
    registry.init_all();
    registry.start_all();
    start_time = platform::performance_counter();
    qos().report(Qos_report(start_qos_id, start_qos_kind));
}

double App::ms_since_start() const {
    return static_cast<double>(platform::performance_counter() - start_time) / 1000000.0;
}

void App::on_frame() {
    const double now = ms_since_start();
    common::async_task_mgr().run_main_queue();
    common::Component_registry::instance().tick_all(now);
}

std::optional<std::uint32_t> App::ms_until_frame_due() {
    const double now = ms_since_start();
    const std::optional<double> due = common::Component_registry::instance().next_tick_due(now);
    if (!due)
        return std::nullopt;
    return *due <= now ? 0 : static_cast<std::uint32_t>(std::ceil(*due - now));
}

void App::on_exit_requested() {
    common::Component_registry::instance().app_exit_all();
}

void App::shutdown() {
    common::Component_registry::instance().uninit_all();
    VLOG(notice, "[main]shutdown");
    if (qos().WaitForStop(qos_stop_limit_ms))
        VLOG(notice, "[main]qos WaitForStop success");
    else
        VLOG(notice, "[main]qos WaitForStop FAIL");
    if (!common::console_output().flush(console_flush_limit))
        VLOG(warning, "[main]console lines left unwritten: the output's reader does not read");
    base::logger().stop();
    // No destructor of a static or component object runs: the process ends here.
    platform::terminate_current_process(0);
}

}  // namespace omra_zast
