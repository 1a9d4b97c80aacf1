// The helper's entry: note the launcher and make the process safe from what it was given,
// answer a request for its version or help without starting anything, read the launcher's
// command line, authorise the executable in the firewall, bring the
// application up and run its loop. The normal end of the process is the application's
// shutdown, not a return from here.

#include <cstdio>
#include <string>
#include <vector>

#include "app.h"
#include "app/launch_info.h"
#include "command_line.h"
#include "crash_callback.h"
#include "crash_report_loader.h"
#include "firewall_step.h"
#include "helper_setup.h"
#include "logging/log.h"
#include "platform/file_version.h"
#include "platform/message_queue.h"
#include "platform/named_event.h"
#include "platform/named_mutex.h"
#include "platform/parent_at_start.h"
#include "platform/standard_streams.h"
#include "text/text_convert.h"

namespace {

constexpr char wake_up_event_name[] = "OMRA-ZAST-31F73356-9B60-ABCD-9FF0-F27E3A9BBEC2";
constexpr char16_t firewall_rule_name[] = u"VELK官方助手";
constexpr std::size_t max_module_path = 259;
constexpr char16_t crash_product_name[] = u"velk_helper";
// The crash-report library's init record carries these three fixed values.
constexpr std::uint32_t crash_value_43 = 43;
constexpr std::uint32_t crash_value_4 = 4;
constexpr std::uint32_t crash_value_0 = 0;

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

constexpr int exit_cannot_start = 1;

// The lock failed for another reason than another copy holding it (a refused runtime
// directory, say): whether another copy runs is unknown, so the helper does not run, and
// says why where the player and support will look. Logging is not started yet.
int on_lock_failure(const platform::Named_mutex_error& error) {
    std::fprintf(stderr, "velk_helper: ERROR: the single-instance lock cannot be taken: %s\n",
                 error.what());
    omra_zast::enter_executable_directory();
    omra_zast::start_logging();
    VLOG(error, "[main]the single-instance lock cannot be taken: %s", error.what());
    base::logger().stop();
    return exit_cannot_start;
}

// The version is the one the build wrote into this executable's note, the same one peers
// read, so the two cannot disagree.
int print_version() {
    const auto version = platform::read_file_version(platform::executable_path());
    if (!version) {
        std::fprintf(stderr, "velk_helper: ERROR: this executable carries no version note\n");
        return exit_cannot_start;
    }
    std::printf("velk_helper %u.%u.%u.%u\n", version->major, version->minor, version->build,
                version->revision);
    return 0;
}

int answer_info_request(omra_zast::Info_request request, const std::string& program) {
    if (request == omra_zast::Info_request::version)
        return print_version();
    std::fputs(omra_zast::command_line_help(program).c_str(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The launcher first of all, before it can have gone; then the standard descriptors,
    // before anything opens one.
    platform::note_parent_at_start();
    platform::protect_standard_streams();

    const std::vector<std::string> tokens(argv, argv + argc);
    if (const auto request = omra_zast::info_request(tokens);
        request != omra_zast::Info_request::none)
        return answer_info_request(request, tokens.front());

    platform::watch_parent_at_start();
    platform::create_message_queue();
    platform::post_quit_on_termination_signals();

    omra_zast::scan_command_line(tokens, omra_zast::common::launch_info());

    omra_zast::start_crash_courier();
    omra_zast::crash_report_loader().CrashReportLoader(
        crash_product_name, omra_zast::common::launch_info().lumora_id, crash_value_43,
        crash_value_4, crash_value_0, omra_zast::CrashReportCallback);

    authorise_in_firewall();
    VLOG(notice, "velk_helper set firewall ok!");
    VLOG(notice, "start app");
    try {
        omra_zast::App app(argc, argv);
        VLOG(trace, "[main]begin...");
        app.process();
    } catch (const omra_zast::common::Exception_more_one_instance& error) {
        on_second_instance(error);
    } catch (const platform::Named_mutex_error& error) {
        omra_zast::crash_report_loader().shutdown();
        return on_lock_failure(error);
    }
    omra_zast::crash_report_loader().shutdown();
    VLOG(notice, "-------------------------velk_helper end d---------------------");
    return 0;
}
