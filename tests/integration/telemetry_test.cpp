// The helper's telemetry from the outside: a match played by the launcher simulator reaches
// the telemetry simulator over HTTP with this installation's and this run's common block; a
// service gone before the helper exits costs the shutdown a bounded wait, and the reports it
// missed are kept on disk and delivered once by the next start.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "identity/machine_id.h"
#include "support/helper_sandbox.h"
#include "support/telemetry_sim_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velk_test::await_output_line;
using velk_test::Child_process;
using velk_test::Telemetry_report;
using velk_test::Telemetry_sim_process;

constexpr std::int32_t match_qos_id = 7050;
constexpr std::int32_t start_kind = 1;
constexpr std::int32_t game_start_kind = 3;
constexpr char launcher_account[] = "sim_player";  // what launcher_sim passes with -u
// The helper waits this long after the exit request before it shuts down.
constexpr auto exit_delay = 2s;

// The '#'-separated fields of a common-block string.
std::vector<std::string> fields_of(const std::string& text) {
    std::vector<std::string> fields;
    std::istringstream stream(text);
    for (std::string field; std::getline(stream, field, '#');)
        fields.push_back(field);
    return fields;
}

void expect_common_block(const Telemetry_report& report, std::int32_t kind) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    ASSERT_GE(report.ints.size(), 6u);
    ASSERT_GE(report.strs.size(), 4u);
    unsigned major = 0, minor = 0, build = 0, revision = 0;
    ASSERT_EQ(std::sscanf(VELK_VERSION, "%u.%u.%u.%u", &major, &minor, &build, &revision), 4);
    EXPECT_EQ(report.ints[0], static_cast<std::int32_t>(major << 16 | minor));
    EXPECT_EQ(report.ints[1], static_cast<std::int32_t>(build << 16 | revision));
    EXPECT_EQ(report.ints[4], kind);
    EXPECT_EQ(report.ints[5], -1);
    EXPECT_TRUE(report.strs[0].starts_with(omra_zast::common::machine_id() + "#"))
        << report.strs[0];
    EXPECT_FALSE(fields_of(report.strs[1]).front().empty()) << "no run id: " << report.strs[1];
    EXPECT_EQ(report.strs[2], launcher_account);
    EXPECT_EQ(report.strs[3], VELK_VERSION);
}

std::string machine_guid_of(const Telemetry_report& report) {
    const auto fields = fields_of(report.strs.at(0));
    return fields.size() > 5 ? fields[5] : "";
}

std::string run_id_of(const Telemetry_report& report) {
    return fields_of(report.strs.at(1)).front();
}

std::size_t files_in(const fs::path& directory) {
    std::error_code missing;
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(directory, missing))
        ++count;
    return count;
}

class Telemetry : public testing::Test {
protected:
    std::unique_ptr<Telemetry_sim_process> start_telemetry(const std::string& name) {
        auto sim = std::make_unique<Telemetry_sim_process>(sim_folder_.path(), name);
        std::ofstream(sandbox_.helper_dir() / "velk_helper.ini") << sim->qos_section();
        return sim;
    }

    // Key information, a game start once the plugin is ready (after `pause_before_game`),
    // the game end and the exit request.
    std::unique_ptr<Child_process> play_match(const std::string& pause_before_game) {
        return std::make_unique<Child_process>(sandbox_.launcher_options({
            "wait sys_standby",
            R"(send sys_key_info_set {"data":{"lumora_id":"123456789","login_type":1,)"
            R"("account_id":"sim_player","zone_id":7,"game_path":"D:\\Games\\Velk\\","game_id":1}})",
            "wait sys_plugin_ready",
            "sleep " + pause_before_game,
            R"(send sys_game_begin reply msg_id=101 {"data":{"game_start_result":0,"process_id":4242}})",
            "wait sys_pa_reply_from",
            R"(send sys_game_end {"data":{"process_id":4242}})",
            "send sys_zast_exits",
        }));
    }

    velk_test::Temp_dir sim_folder_;
    velk_test::Helper_sandbox sandbox_;
};

TEST_F(Telemetry, AMatchReportsTheStartAndTheGameStartWithTheCommonBlock) {
    const auto telemetry = start_telemetry("telemetry");
    const auto launcher = play_match("1000");
    ASSERT_TRUE(await_output_line(*launcher, "helper exit status 0", 30s))
        << launcher->standard_output() << launcher->standard_error();

    const auto starts = telemetry->await_reports(match_qos_id, start_kind);
    const auto game_starts = telemetry->await_reports(match_qos_id, game_start_kind);
    ASSERT_EQ(starts.size(), 1u);
    ASSERT_EQ(game_starts.size(), 1u);
    for (const auto& [report, kind] :
         {std::pair{starts[0], start_kind}, std::pair{game_starts[0], game_start_kind}}) {
        EXPECT_EQ(report.channel, "http");
        expect_common_block(report, kind);
    }
    // The GUID is derived on a worker after the start; by the game start it is known.
    EXPECT_TRUE(std::regex_match(machine_guid_of(game_starts[0]), std::regex("[0-9A-Fa-f]{32}")))
        << game_starts[0].strs[0];
    EXPECT_EQ(run_id_of(starts[0]), run_id_of(game_starts[0]));
    ASSERT_GE(game_starts[0].ints.size(), 7u);
    EXPECT_EQ(game_starts[0].ints[6], 0) << "without the web service the switch is off";
    EXPECT_EQ(files_in(sandbox_.qos_state_dir()), 0u) << "everything was delivered";
}

TEST_F(Telemetry, WithTheServiceGoneShutdownIsBoundedAndTheNextStartResendsTheReports) {
    auto telemetry = start_telemetry("first");
    // Time to take the service away between the start report and the game start.
    const auto launcher = play_match("3000");
    ASSERT_TRUE(await_output_line(*launcher, "recv sys_plugin_ready"))
        << launcher->standard_output() << launcher->standard_error();
    ASSERT_EQ(telemetry->await_reports(match_qos_id, start_kind).size(), 1u);
    telemetry->kill();

    const auto exit_requested = await_output_line(*launcher, "send sys_zast_exits", 30s);
    ASSERT_TRUE(exit_requested) << launcher->standard_output();
    const auto exited = await_output_line(*launcher, "helper exit status 0", 30s);
    ASSERT_TRUE(exited) << launcher->standard_output() << launcher->standard_error();
    EXPECT_LT(*exited - *exit_requested, exit_delay + 2500ms + 2s) << "a generous bound";
    ASSERT_GE(files_in(sandbox_.qos_state_dir()), 1u) << "the game start was not kept";

    telemetry = start_telemetry("next");
    Child_process next(sandbox_.helper_options("next"));
    const auto resent = telemetry->await_reports(match_qos_id, game_start_kind);
    const auto new_starts = telemetry->await_reports(match_qos_id, start_kind);
    next.send_signal(SIGTERM);
    EXPECT_EQ(next.wait_for_exit(15s), 0);

    ASSERT_EQ(resent.size(), 1u) << "the stored game start is sent once";
    ASSERT_EQ(new_starts.size(), 1u);
    EXPECT_EQ(resent[0].channel, "http");
    expect_common_block(resent[0], game_start_kind);
    EXPECT_NE(run_id_of(resent[0]), run_id_of(new_starts[0])) << "the earlier run's report";
    EXPECT_EQ(telemetry->await_reports(match_qos_id, game_start_kind, 2, 1s).size(), 1u);
    EXPECT_EQ(files_in(sandbox_.qos_state_dir()), 0u);
}

}  // namespace
