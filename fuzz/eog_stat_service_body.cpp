// The statistics page's five services on any body, called in any order: the page is outside
// input, so each body is answered or ignored without harm whatever state the window is in.
// The view runs against a UI system and a launcher that keep everything in memory.

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "comm_center/comm_center.h"
#include "eog_stat/eog_stat.h"
#include "json/json_util.h"
#include "support/fake_components.h"
#include "support/fake_ui.h"

namespace {

using omra_zast::mira_plugin::eog_stat;

constexpr const char* services[] = {
    "Srv_VELKEogStat_WebInit",    "Srv_VELKEogStat_ShowView", "Srv_VELKEogStat_CloseView",
    "Srv_VELKEogStat_JumpRecord", "Srv_VELKEogStat_WebLog",
};
constexpr std::size_t service_count = std::size(services);
constexpr std::int64_t start_time = 1700000000;
constexpr std::int64_t end_time = 1700000600;

struct World {
    omra_zast::common::Component_registry registry;
    std::shared_ptr<velk_plugin_test::Fake_mediator> mediator =
        velk_plugin_test::add_component<velk_plugin_test::Fake_mediator>(registry, "zast_mediator");
    std::shared_ptr<velk_plugin_test::Fake_login_mgr> login =
        velk_plugin_test::add_component<velk_plugin_test::Fake_login_mgr>(registry, "login_mgr");
    velk_plugin_test::Fake_ui_lib lib;
    velk_plugin_test::Fake_plim_sys plim;
};

// Whatever the page sent, the match comes back as Init gave it.
void check_web_init_answer(const std::string& answer) {
    Json::Value value;
    if (!omra_zast::common::JsonParse(answer, value) || !value.isObject() ||
        value["start_time"].asInt64() != start_time || value["end_time"].asInt64() != end_time) {
        std::abort();
    }
}

// One launcher command per jump, whose link names the launcher's page id.
void check_jump(World& world) {
    Json::Value link;
    if (world.mediator->commands.size() != 1 ||
        !omra_zast::common::JsonParse(world.mediator->commands[0].body, link) ||
        link["id"].asInt() != 2001918) {
        std::abort();
    }
    world.mediator->commands.clear();
}

}  // namespace

// The first byte picks the service to start with; the rest is the body every service gets.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    World world;
    world.plim.lib = &world.lib;
    const auto view = eog_stat::create(
        {.registry = &world.registry,
         .plim_sys = [&world] { return &world.plim; },
         .work_area =
             [] {
                 return std::optional<platform::Rect>({0, 0, 1920, 1040});
             },
         .report_qos = [](const omra_zast::adapt_for_imports::qos::Qos_report&) {}});
    if (!view->Init(start_time, end_time, "ONCE", "zast", 7)) {
        std::abort();
    }
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (std::size_t i = 0; i < service_count; ++i) {
        const std::size_t service = (data[0] + i) % service_count;
        std::string answer;
        omra_zast::common::call_service(services[service], body, answer);
        if (service == 0) {
            check_web_init_answer(answer);
        } else if (service == 3) {
            check_jump(world);
        }
    }
    world.plim.DestroyQueuedWnds();
    return 0;
}
