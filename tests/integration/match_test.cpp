// A match from start to end, the staged helper between the launcher simulator and the
// web-service simulator: the settings request at start-up, the switch published to the game
// at the game start, and the score-detail link asked for at the game end whatever the switch.

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>

#include "sim_process.h"
#include "support/helper_sandbox.h"
#include "support/suite_test_ca.h"
#include "sys/shared_memory.h"

namespace {

using namespace std::chrono_literals;
using velk_test::await_output_line;
using velk_test::Child_process;
using velk_test::lines_starting_with;

constexpr char16_t record_name[] = u"LA{5A61C0DF-B322-41E3-9641-1B82F48C80F9}";
constexpr std::size_t switch_offset = 152;
constexpr char site_root[] = "https://site.test/";

// The frame as launcher_sim prints it: the body's closing newline is escaped.
constexpr char score_detail_line_end[] =
    R"(body={"id":2001918,"type":"jump_url","url":"https://site.test/helper/velk/score-detail/"}\n)";

class Match : public testing::Test {
protected:
    static void SetUpTestSuite() { ca_ = new velk_test::Suite_test_ca; }
    static void TearDownTestSuite() { delete ca_; }

    void SetUp() override {
        // The record's name carries a namespace taken from the runtime directory.
        setenv("VELK_RUNTIME_DIR", sandbox_.runtime_dir().c_str(), 1);
    }

    void TearDown() override { unsetenv("VELK_RUNTIME_DIR"); }

    void start_web_service(int eog_base) {
        web_service_ = std::make_unique<web_service_sim::testing::Sim_process>(
            web_service_sim::testing::Sim_process::Options{
                .folder = web_folder_.path(),
                .tls = ca_->get(),
                .arguments = {"--eog-base", std::to_string(eog_base), "--eog-user", "1"}});
        std::ofstream(sandbox_.helper_dir() / "velk_helper.ini")
            << "[web]\nservice_url=" << web_service_->url() << "\nsite_url=" << site_root
            << "\n[tls]\nca_bundle=" << ca_->get()->ca_certificate.string() << "\n";
    }

    std::unique_ptr<Child_process> start_launcher(const std::vector<std::string>& steps) {
        return std::make_unique<Child_process>(
            sandbox_.launcher_options(steps, {{"APPDATA", app_data_.path().string()}}));
    }

    // The switch byte as the game reads it once the helper has answered the game start sent
    // with `msg_id`: by then the plugin has written the switch, so a byte that the record
    // holds from its creation cannot pass for it.
    int switch_byte_after_game_start(const Child_process& launcher, int msg_id) {
        const std::string reply = "recv sys_pa_reply_from msg_id=" + std::to_string(msg_id) + " ";
        if (!await_output_line(launcher, reply)) {
            ADD_FAILURE() << "no answer to the game start " << msg_id << "\n"
                          << launcher.standard_output() << launcher.standard_error();
            return -1;
        }
        return Record_reader().switch_byte();
    }

    // A match: key information, the settings answer given time to arrive, a game start held
    // open until the test has read the record, then the game end and the exit. With
    // `user_off_then_start_again`, a "set_setting" turns the user value off between the game
    // start and a second one, which must then write the switch off.
    std::unique_ptr<Child_process> play_match(bool user_off_then_start_again = false) {
        std::vector<std::string> steps = {
            "wait sys_standby",
            R"(send sys_key_info_set {"data":{"lumora_id":"123456789","login_type":1,)"
            R"("account_id":"sim_player","zone_id":7,"game_path":"D:\\Games\\Velk\\","game_id":1}})",
            "wait sys_plugin_ready",
            "sleep 1000",
            R"(send sys_game_begin reply msg_id=101 {"data":{"game_start_result":0,"process_id":4242}})",
            "wait sys_pa_reply_from",
            "sleep 1500",
        };
        if (user_off_then_start_again) {
            steps.insert(steps.end(),
                         {R"(send set_setting {"data":{"eog_stat":0}})",
                          R"(send sys_game_begin reply msg_id=102 {"data":{"game_start_result":0,)"
                          R"("process_id":4242}})",
                          "wait sys_pa_reply_from", "sleep 1500"});
        }
        steps.insert(steps.end(), {R"(send sys_game_end {"data":{"process_id":4242}})",
                                   "wait open_lumora_link", "send sys_zast_exits"});
        return start_launcher(steps);
    }

    struct Record_reader {
        omra_zast::common::Shared_memory mapping;
        const std::uint8_t* view = nullptr;

        int switch_byte() {
            if (view == nullptr && mapping.create_or_open(record_name, true, 2048) == 0)
                view = static_cast<const std::uint8_t*>(mapping.map(0, 2048));
            return view == nullptr ? -1 : view[switch_offset];
        }
    };

    static velk_test::Suite_test_ca* ca_;
    velk_test::Helper_sandbox sandbox_;
    velk_test::Temp_dir app_data_;
    velk_test::Temp_dir web_folder_;
    std::unique_ptr<web_service_sim::testing::Sim_process> web_service_;
};

velk_test::Suite_test_ca* Match::ca_ = nullptr;

TEST_F(Match, WithTheServerSwitchOnTheGameSeesItAndTheEndAsksForTheLink) {
    start_web_service(1);
    const auto launcher = play_match(true);
    EXPECT_EQ(switch_byte_after_game_start(*launcher, 101), 1);
    EXPECT_EQ(switch_byte_after_game_start(*launcher, 102), 0) << "the user turned it off";
    ASSERT_TRUE(await_output_line(*launcher, "helper exit status"))
        << launcher->standard_output() << launcher->standard_error();

    const std::string output = launcher->standard_output();
    const auto links = lines_starting_with(output, "recv open_lumora_link ");
    ASSERT_EQ(links.size(), 1u) << output;
    EXPECT_NE(links[0].find(" param=0 "), std::string::npos) << links[0];
    EXPECT_TRUE(links[0].ends_with(score_detail_line_end)) << links[0];
    EXPECT_EQ(lines_starting_with(output, "helper exit status 0").size(), 1u) << output;
    EXPECT_EQ(Record_reader().switch_byte(), -1) << "the record goes with the helper";

    const auto requests = web_service_->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "POST");
    EXPECT_EQ(requests[0]["path"], "/api/v1/lumora.sarto.game.GameProfile/GetUserSetting");
    std::vector<std::string> names;
    std::map<std::string, std::string> values;
    for (const Json::Value& header : requests[0]["headers"]) {
        names.push_back(header[0].asString());
        values[header[0].asString()] = header[1].asString();
    }
    EXPECT_TRUE(values["Cookie"].starts_with("zast_biz_ticket=")) << values["Cookie"];
    EXPECT_NE(values["Cookie"].find(";zast_id=123456789"), std::string::npos) << values["Cookie"];
    EXPECT_EQ(values["Content-Type"], "application/json;charset=utf-8");
    EXPECT_EQ(values["Referer"], site_root);
    const auto position = [&names](const std::string& name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    EXPECT_LT(position("Cookie"), position("Content-Type"));
    EXPECT_LT(position("Content-Type"), position("Referer"));
}

TEST_F(Match, WithTheServerSwitchOffTheEndStillAsksForTheLink) {
    start_web_service(0);
    const auto launcher = play_match();
    EXPECT_EQ(switch_byte_after_game_start(*launcher, 101), 0);
    ASSERT_TRUE(await_output_line(*launcher, "helper exit status"))
        << launcher->standard_output() << launcher->standard_error();

    const std::string output = launcher->standard_output();
    const auto links = lines_starting_with(output, "recv open_lumora_link ");
    ASSERT_EQ(links.size(), 1u) << output;
    EXPECT_TRUE(links[0].ends_with(score_detail_line_end)) << links[0];
    EXPECT_EQ(web_service_->requests().size(), 1u);
}

}  // namespace
