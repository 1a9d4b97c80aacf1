// The helper's entry: read the launcher's command line, authorise the executable in the
// firewall, bring the application up and run its loop. The normal end of the process is the
// application's shutdown, not a return from here.

#include <string>
#include <vector>

#include "app.h"
#include "app/launch_info.h"
#include "command_line.h"
#include "firewall_step.h"
#include "logging/log.h"
#include "platform/file_version.h"
#include "platform/message_queue.h"
#include "platform/named_event.h"
#include "text/text_convert.h"

namespace {

constexpr char wake_up_event_name[] = "OMRA-ZAST-31F73356-9B60-ABCD-9FF0-F27E3A9BBEC2";
constexpr char16_t firewall_rule_name[] = u"VELK官方助手";
constexpr std::size_t max_module_path = 259;

void authorise_in_firewall() {
    std::string path = platform::executable_path().string();
    if (path.size() > max_module_path)
        path.resize(max_module_path);
    std::u16string wide_path;
    omra_zast::common::from_utf8(path, wide_path);
    const auto policy = platform::firewall::make_system_policy();
    omra_zast::set_firewall(*policy, wide_path, firewall_rule_name);
}

// Another copy runs: wake whoever waits on the named event, then give up.
void on_second_instance(const std::exception& error) {
    try {
        VLOG(trace, "[main] 单实例异常:%s", error.what());
        platform::set_existing_named_event(wake_up_event_name);
    } catch (...) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    platform::create_message_queue();
    platform::post_quit_on_termination_signals();

    const std::vector<std::string> tokens(argv, argv + argc);
    omra_zast::scan_command_line(tokens, omra_zast::common::launch_info());

    authorise_in_firewall();
    VLOG(notice, "velk_helper set firewall ok!");
    VLOG(notice, "start app");
    try {
        omra_zast::App app(argc, argv);
        VLOG(trace, "[main]begin...");
        app.process();
    } catch (const omra_zast::common::Exception_more_one_instance& error) {
        on_second_instance(error);
    }
    VLOG(notice, "-------------------------velk_helper end d---------------------");
    return 0;
}
