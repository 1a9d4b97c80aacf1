/*
 * Exercises the Mira plugin from init to uninit against a fake mediator kept in each test's own
 * component registry. Areas covered are the shared record the game maps, the link and statistics
 * view on game end, the two-half statistics switch, setting commands, user info, and settings
 * notices over the game pipe. start_plugin takes the one listener the plugin registers with the
 * mediator and downcasts it to the Pimpl, so tests can read its state. SetUp writes the ini and
 * launch info before any init, and TearDown uninits so the record and pipe are gone before the
 * next test. Log and console output are checked per call by marking the capture just before it.
 */
#include "core/mira_plugin.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "app/launch_info.h"
#include "cache/data_cache.h"
#include "comm_center/comm_center.h"
#include "core/mira_plugin_pimpl.h"
#include "game_codec.h"
#include "game_link.h"
#include "json/json_util.h"
#include "platform/message_queue.h"
#include "settings/helper_setting.h"
#include "support/fake_components.h"
#include "support/test_support.h"
#include "sys/shared_memory.h"
#include "tasks/async_task_mgr.h"
#include "test_support.h"

namespace omra_zast::mira_plugin {
namespace {

namespace fs = std::filesystem;
using velk_plugin_test::Fake_mediator;

// The game opens the record by this name.
constexpr char16_t record_name_utf16[] = u"LA{5A61C0DF-B322-41E3-9641-1B82F48C80F9}";

// The exact body, trailing newline included, that each game end sends with open_lumora_link; its
// host matches the site_url SetUp writes into the ini.
constexpr char score_detail_link[] =
    R"({"id":2001918,"type":"jump_url","url":"https://site.test/helper/velk/score-detail/"})"
    "\n";

// A function-local static, so one capture serves every test in the process; SetUp calls it first
// so it is in place before the plugin logs anything.
velk_plugin_test::Log_capture& log_capture() {
    static velk_plugin_test::Log_capture capture;
    return capture;
}

// The switch's server half as a web answer sets it, the user half as "set_setting" does.
void set_switch(bool server, bool user) {
    // The server half arrives as a 200 answer whose settings carry eog_stat base; the user half
    // goes through getConfigFromJSON as a set_setting body would.
    helper_setting& settings = get_helper_setting();
    http_util::http_res answer;
    answer.http_code = 200;
    // For server true the body is {"result":{"error_code":0},"settings":{"eog_stat":{"base":1}}};
    // false gives base 0.
    answer.rsp_data = R"({"result":{"error_code":0},"settings":{"eog_stat":{"base":)" +
                      std::to_string(server ? 1 : 0) + "}}}";
    settings.onGetConfigFromServerRsp(answer);
    Json::Value data(Json::objectValue);
    data["eog_stat"] = user;
    settings.getConfigFromJSON(data);
}

// Each test gets fresh temp directories, environment and registry; the plugin itself is started
// only when a test calls start_plugin.
class Mira_plugin_test : public testing::Test {
protected:
    void SetUp() override {
        log_capture();
        // service_url is left empty, and site_url gives the host the score link is expected to
        // carry.
        std::ofstream(helper_dir_.path() / "velk_helper.ini")
            << "[web]\nservice_url=\nsite_url=https://site.test\n";
        // These values are what the record layout test and the user info test expect to find at
        // init.
        common::launch_info() = {
            .lumora_id = 123456789012, .login_type = 2, .account_id = "player_one", .zone_id = 7};
        // Registered only in this fixture's registry and before init, so init finds it there and
        // adds its listener.
        mediator_ = velk_plugin_test::add_component<Fake_mediator>(registry_, "zast_mediator");
    }

    void TearDown() override {
        // Tests that uninit the plugin themselves still reach this, so uninit then runs a second
        // time.
        if (plugin_)
            plugin_->uninit();
    }

    void start_plugin() {
        // ASSERTs in this void helper only return from it, so a failed start leaves pimpl_ null
        // for the caller.
        plugin_ = std::make_shared<Mira_plugin>(
            Plugin_environment{.helper_dir = helper_dir_.path(), .registry = &registry_});
        ASSERT_TRUE(plugin_->init());
        // Exactly one listener is expected, and it must be the Pimpl itself, which the cast below
        // checks.
        ASSERT_EQ(mediator_->listeners.size(), 1u);
        listener_ = mediator_->listeners[0];
        pimpl_ = dynamic_cast<Mira_plugin::Pimpl*>(listener_.get());
        ASSERT_NE(pimpl_, nullptr);
    }

    // The record as the game sees it: a second mapping of the same name.
    std::vector<std::uint8_t> shared_record() const {
        common::Shared_memory reader;
        // Passing true opens an existing record only, as the check after uninit shows by failing
        // once the plugin is gone.
        EXPECT_EQ(reader.create_or_open(record_name_utf16, true, 2048), 0);
        const auto* view = static_cast<const std::uint8_t*>(reader.map(0, 2048));
        if (view == nullptr)
            return {};
        return {view, view + 2048};
    }

    std::vector<std::string> links_sent() {
        std::vector<std::string> links;
        for (const auto& command : mediator_->commands) {
            // Every command the plugin sent is expected to be a link request with param 0.
            EXPECT_EQ(command.cmd, "open_lumora_link");
            EXPECT_EQ(command.param, 0u);
            links.push_back(command.body);
        }
        // Clearing means the next call sees only links sent after this one.
        mediator_->commands.clear();
        return links;
    }

    velk_test::Temp_dir helper_dir_;
    velk_test::Temp_dir app_data_;
    velk_test::Temp_dir runtime_dir_;
    // Declared after the temp dirs so those paths exist when the variables are set; the old values
    // come back when the fixture is destroyed.
    platform::testing::Scoped_env app_data_env_{"APPDATA", app_data_.path().string()};
    platform::testing::Scoped_env runtime_env_{"VELK_RUNTIME_DIR", runtime_dir_.path().string()};
    common::Component_registry registry_;
    std::shared_ptr<Fake_mediator> mediator_;
    std::shared_ptr<Mira_plugin> plugin_;
    std::shared_ptr<zast_mediator::IZAST_listener> listener_;
    Mira_plugin::Pimpl* pimpl_ = nullptr;
};

TEST_F(Mira_plugin_test, InitPublishesTheAccountRecordAndPreparesTheCache) {
    // 200 characters, more than the record's account field holds, to show the cut to 127 bytes.
    common::launch_info().account_id = std::string(200, 'a');
    start_plugin();

    const std::vector<std::uint8_t> record = shared_record();
    ASSERT_EQ(record.size(), 2048u);
    // Expected layout, in native byte order: bytes 0–7 lumora_id, 8–11 zone_id, 12–19 zero, 20–146
    // the account id, 147 zero, 148–151 login_type, and zero to byte 2047.
    std::vector<std::uint8_t> expected(2048, 0);
    const std::int64_t lumora_id = 123456789012;
    const std::int32_t zone_id = 7;
    const std::int32_t login_type = 2;
    std::memcpy(&expected[0], &lumora_id, 8);
    std::memcpy(&expected[8], &zone_id, 4);
    std::memset(&expected[20], 'a', 127);
    std::memcpy(&expected[148], &login_type, 4);
    EXPECT_EQ(record, expected);

    common::Shared_memory larger;
    ASSERT_EQ(larger.create_or_open(record_name_utf16, true, 2048), 0);
    // Mapping one byte past 2048 fails, so the record's size is exactly 2048.
    EXPECT_EQ(larger.map(0, 2049), nullptr) << "exactly 2048 bytes";

    EXPECT_TRUE(fs::is_directory(helper_dir_.path() / "CacheData"));
    // The cache writes into helper_dir/CacheData, so the file named for key 1 must appear there.
    EXPECT_TRUE(common::CacheDataToLocal(1, 60, "cached"));
    EXPECT_TRUE(fs::exists(helper_dir_.path() / "CacheData" / "cache_data_1.dat"));
    EXPECT_EQ(plugin_->get_lumora_id(), 123456789012);

    // The record goes with the plugin, as a mapping goes with its last handle.
    plugin_->uninit();
    common::Shared_memory after;
    // After uninit nothing holds the record, so opening an existing one by this name fails.
    EXPECT_NE(after.create_or_open(record_name_utf16, true, 2048), 0);
}

TEST_F(Mira_plugin_test, ARecordAKilledHelperLeftIsMadeAfresh) {
    common::Shared_memory left_behind;
    // A 4096-byte record filled with 0xAA, larger than the plugin's and under the same name.
    ASSERT_EQ(left_behind.create_or_open(record_name_utf16, false, 4096), 0);
    auto* stale = static_cast<std::uint8_t*>(left_behind.map(0, 4096));
    ASSERT_NE(stale, nullptr);
    std::memset(stale, 0xAA, 4096);
    start_plugin();

    common::Shared_memory reader;
    ASSERT_EQ(reader.create_or_open(record_name_utf16, true, 2048), 0);
    // The plugin made a new 2048-byte record rather than reusing the 4096-byte one.
    EXPECT_EQ(reader.map(0, 2049), nullptr) << "not the larger record left behind";
    EXPECT_EQ(shared_record()[2047], 0);
    EXPECT_EQ(stale[0], 0xAA) << "whoever still maps the old record keeps it";
}

TEST_F(Mira_plugin_test, WithTheSwitchOnAGameStartsAndEndsWithTheLink) {
    start_plugin();
    set_switch(true, true);
    EXPECT_TRUE(listener_->on_game_start(4242));
    // Byte 152 of the record is 1 while a game runs with the switch fully on.
    EXPECT_EQ(shared_record()[152], 1);
    // The start time is recorded as a timestamp above this fixed bound.
    EXPECT_GT(pimpl_->state().game_start_time_, 1700000000);
    EXPECT_TRUE(listener_->on_once_info("3", "zast-9", "SECRET-TICKET-VALUE"));
    EXPECT_EQ(pimpl_->state().once_ticket, "SECRET-TICKET-VALUE");

    log_capture().mark();
    EXPECT_TRUE(listener_->on_game_end(4242));
    // One link per game end, in the form score_detail_link fixes.
    EXPECT_EQ(links_sent(), std::vector<std::string>{score_detail_link});
    const std::string log = log_capture().since_mark();
    EXPECT_EQ(log.find("switch is off"), std::string::npos) << log;
    EXPECT_EQ(log.find("game time is not correct"), std::string::npos) << log;
    // The end clears start and end times and the once ticket and id, so stale values cannot leak
    // into the next game.
    EXPECT_EQ(pimpl_->state().game_start_time_, 0);
    EXPECT_EQ(pimpl_->state().game_end_time_, 0);
    EXPECT_EQ(pimpl_->state().once_ticket, "");
    EXPECT_EQ(pimpl_->state().once_zast_id, "");

    // A second end finds no start: the time warning, and still the link.
    log_capture().mark();
    EXPECT_TRUE(listener_->on_game_end(4242));
    EXPECT_EQ(links_sent(), std::vector<std::string>{score_detail_link});
    EXPECT_NE(log_capture().since_mark().find("[WARNING]"), std::string::npos);
    EXPECT_NE(log_capture().since_mark().find("game time is not correct, game_start_time_: 0, "
                                              "game_end_time_: "),
              std::string::npos);
}

TEST_F(Mira_plugin_test, WithTheSwitchOffTheLinkIsStillSent) {
    start_plugin();
    // Each pair turns off one half only: server off with user on, then server on with user off.
    for (const auto& [server, user] : {std::pair{false, true}, std::pair{true, false}}) {
        // Starting game 1 with the switch fully on first sets byte 152 to 1, so the 0 after game 2
        // shows the byte is written again on every start.
        set_switch(true, true);
        listener_->on_game_start(1);
        EXPECT_EQ(shared_record()[152], 1);
        set_switch(server, user);
        listener_->on_game_start(2);
        EXPECT_EQ(shared_record()[152], 0);
        log_capture().mark();
        listener_->on_game_end(2);
        EXPECT_NE(
            log_capture().since_mark().find("[velk_plugin]on_game_end, eog_stat switch is off"),
            std::string::npos);
        EXPECT_EQ(links_sent(), std::vector<std::string>{score_detail_link});
        std::string answer;
        // Without the switch no statistics service is registered, so calling it fails.
        EXPECT_FALSE(common::call_service("Srv_VELKEogStat_WebInit", "{}", answer))
            << "no statistics view";
    }
}

// The view answers the page with the match until the next game start closes it; without a UI
// library its window is missing, which changes nothing else.
TEST_F(Mira_plugin_test, AQualifyingGameEndOpensTheStatisticsViewUntilTheNextStart) {
    // The fake login manager supplies the cookie header that begins the view's ticket.
    velk_plugin_test::add_component<velk_plugin_test::Fake_login_mgr>(registry_, "login_mgr");
    start_plugin();
    set_switch(true, true);
    listener_->on_game_start(1);
    // Read before the end clears it, so the Init log line and the service answer can be matched
    // against it.
    const std::int64_t start_time = pimpl_->state().game_start_time_;
    listener_->on_once_info("3", "zast-9", "ONCE-TICKET");
    log_capture().mark();
    listener_->on_game_end(1);
    EXPECT_NE(log_capture().since_mark().find("[eog_stat] Init, game_start_time: " +
                                              std::to_string(start_time)),
              std::string::npos);
    EXPECT_EQ(links_sent(), std::vector<std::string>{score_detail_link});

    std::string text;
    ASSERT_TRUE(common::call_service("Srv_VELKEogStat_WebInit", "{}", text));
    Json::Value answer;
    ASSERT_TRUE(common::JsonParse(text, answer));
    // The service reports the match: its start time, an end no earlier than that, and account_type
    // 7, the same value as SetUp's zone_id.
    EXPECT_EQ(answer["start_time"].asInt64(), start_time);
    EXPECT_GE(answer["end_time"].asInt64(), start_time);
    EXPECT_EQ(answer["account_type"].asInt(), 7);
    // The ticket joins the cookie header with the once ticket and once id from on_once_info,
    // separated by semicolons.
    EXPECT_EQ(answer["ticket"].asString(),
              std::string(velk_plugin_test::Fake_login_mgr::cookie_header) +
                  ";once_ticket=ONCE-TICKET;once_zast_id=zast-9");

    log_capture().mark();
    listener_->on_game_start(2);
    // The next game start uninits the view, and its service stops answering.
    EXPECT_NE(log_capture().since_mark().find("[eog_stat] UnInit"), std::string::npos);
    EXPECT_FALSE(common::call_service("Srv_VELKEogStat_WebInit", "{}", text));
}

TEST_F(Mira_plugin_test, SetSettingTakesTheUserValueFromData) {
    start_plugin();
    // user_before is set before each body, so a case that leaves the user half alone keeps that
    // value.
    const struct {
        const char* body;
        bool user_before;
        bool user_after;
    } cases[] = {
        {R"({"data":{"eog_stat":0}})", true, false},
        {R"({"data":{"eog_stat":1}})", false, true},
        {R"({"data":{}})", false, false},
        {R"({"eog_stat":0})", true, true},
        {"not JSON", true, true},
        {"[1]", true, true},
    };
    for (const auto& c : cases) {
        set_switch(true, c.user_before);
        velk_plugin_test::capture_console();
        // The command returns false for each body, and the console echo is a fixed prefix, the
        // body, then a newline.
        EXPECT_FALSE(listener_->on_com_cmd("set_setting", c.body, 0)) << c.body;
        EXPECT_EQ(velk_plugin_test::captured_console(),
                  std::string("收到辅助设置：") + c.body + "\n");
        EXPECT_EQ(get_helper_setting().user_value(), c.user_after) << c.body;
        // The server half stays on whatever the body holds.
        EXPECT_TRUE(get_helper_setting().server_value());
    }
    set_switch(true, true);
    // Other commands do not touch the switch even when the body carries eog_stat 0.
    EXPECT_FALSE(listener_->on_com_cmd("other_cmd", R"({"data":{"eog_stat":0}})", 3));
    EXPECT_TRUE(get_helper_setting().user_value());
}

TEST_F(Mira_plugin_test, UserInfoReplacesOnlyValuesThatCarryInformation) {
    start_plugin();
    const std::vector<std::uint8_t> record = shared_record();
    // Zero lumora_id, login_type -1, an empty account id and zone 0 leave the launch values; only
    // the game path is replaced.
    EXPECT_TRUE(listener_->on_set_userinfo(0, -1, "", 0, "D:\\Games\\Velk", 5));
    EXPECT_EQ(pimpl_->state().lumora_id, 123456789012);
    EXPECT_EQ(pimpl_->state().login_type, 2);
    EXPECT_EQ(pimpl_->state().account_id, "player_one");
    EXPECT_EQ(pimpl_->state().zone_id, 7);
    EXPECT_EQ(pimpl_->state().game_path, u"D:\\Games\\Velk");

    // Here login_type 0 and an empty game path are both taken, unlike the first call's -1.
    EXPECT_TRUE(listener_->on_set_userinfo(99, 0, "other", 12, "", 5));
    EXPECT_EQ(pimpl_->state().lumora_id, 99);
    EXPECT_EQ(pimpl_->state().login_type, 0);
    EXPECT_EQ(pimpl_->state().account_id, "other");
    EXPECT_EQ(pimpl_->state().zone_id, 12);
    EXPECT_EQ(pimpl_->state().game_path, u"");
    EXPECT_TRUE(listener_->on_zone_change(13));
    EXPECT_EQ(pimpl_->state().zone_id, 13);
    // The shared record is written at init only; later user info and zone changes do not reach it.
    EXPECT_EQ(shared_record(), record) << "the record keeps the values of init time";
}

TEST_F(Mira_plugin_test, TheInterfaceAnswersAndTheWebZoneIsKept) {
    start_plugin();
    // The reserved calls answer -1, false and an empty string.
    EXPECT_EQ(plugin_->reserved_number(), -1);
    EXPECT_FALSE(plugin_->reserved_check(1));
    EXPECT_EQ(plugin_->reserved_text(), "");
    plugin_->set_zone_id_from_web(5);
    // Zero and negative web zones are ignored, so 5 stays.
    plugin_->set_zone_id_from_web(0);
    plugin_->set_zone_id_from_web(-1);
    EXPECT_EQ(pimpl_->state().zone_id_from_web, 5);
}

// Runs the main-thread queue, which delivers the game pipe's events, until `done`.
bool run_main_queue_until(const std::function<bool()>& done) {
    // A ten-second cap keeps a hung pipe from blocking the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // done is checked before each pass, so a condition that already holds returns at once without
    // pumping.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // The game's pipe is served by the loop's wait sources, as in the helper's main loop.
        platform::dispatch_wait_sources(500);
        common::async_task_mgr().run_main_queue();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A game hears of a settings change only while it is connected: one that comes back reads the
// settings as it connects, and a notice kept for it meanwhile would reach it late and unasked.
TEST_F(Mira_plugin_test, OnlyAConnectedGameHearsOfASettingsChange) {
    // The pipe's events, OnPipeBroken among them, are logged only at trace level.
    base::logger().set_level(static_cast<int>(base::Level::trace));  // the pipe's events
    start_plugin();
    const std::string change = R"({"data":{"eog_stat":1}})";
    std::optional<seqpacket::Connection> game;
    // The plugin has heard the game once it has opened a page the game asked for.
    const auto connect_game = [&](const std::string& url) {
        // Connecting alone does not show that the plugin has taken the game, so a page is asked
        // for and its link command awaited.
        game = game_sim::connect_to_helper(std::chrono::seconds(10));
        ASSERT_TRUE(game);
        ASSERT_TRUE(game->send_message(game_sim::encode_browser_link(url)));
        ASSERT_TRUE(run_main_queue_until([&] { return !mediator_->commands.empty(); }));
        mediator_->commands.clear();
    };
    const auto next_message = [&](std::chrono::milliseconds limit) {
        return game->receive_message(limit);
    };
    using Status = seqpacket::Connection::Receive_status;

    connect_game("https://lumora.example/first");
    listener_->on_com_cmd("set_setting", change, 0);
    auto received = next_message(std::chrono::seconds(10));
    ASSERT_EQ(received.status, Status::message);
    // Command id 6 is the settings notice that reaches the connected game.
    EXPECT_EQ(game_sim::decode(received.payload).command_id, 6);

    log_capture().mark();
    game->shut_down();
    game.reset();
    // Waiting for OnPipeBroken makes sure the plugin knows the game is gone before the change
    // below.
    ASSERT_TRUE(run_main_queue_until(
        [&] { return log_capture().since_mark().find("OnPipeBroken") != std::string::npos; }));
    listener_->on_com_cmd("set_setting", change, 0);

    connect_game("https://lumora.example/again");
    // Nothing arrives within 300 ms, so the change made while the game was away was not kept for
    // it.
    EXPECT_EQ(next_message(std::chrono::milliseconds(300)).status, Status::timeout);
    listener_->on_com_cmd("set_setting", change, 0);
    received = next_message(std::chrono::seconds(10));
    ASSERT_EQ(received.status, Status::message);
    EXPECT_EQ(game_sim::decode(received.payload).command_id, 6);
    // The new change arrives once and only once.
    EXPECT_EQ(next_message(std::chrono::milliseconds(300)).status, Status::timeout);
}

TEST_F(Mira_plugin_test, TheTicketIsLoggedMasked) {
    start_plugin();
    log_capture().mark();
    listener_->on_once_info("3", "zast-9", "SECRET-TICKET-VALUE");
    const std::string log = log_capture().since_mark();
    // Only the first four characters of the ticket appear in the log.
    EXPECT_NE(log.find("on_once_info, game_id: 3, zast_id: zast-9, ticket: SECR"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("SECRET-TICKET-VALUE"), std::string::npos) << log;
}

// The plugin's registry has no mediator. The process-wide registry has one: a plugin that
// looked there instead of in its own registry would register with it and send it the link.
TEST_F(Mira_plugin_test, WithoutAMediatorNothingIsHeardAndNoLinkAsked) {
    // A mediator in the process-wide registry that the plugin must not find.
    const auto elsewhere = velk_plugin_test::add_component<Fake_mediator>(
        common::Component_registry::instance(), "zast_mediator");
    common::Component_registry empty;
    // The Pimpl is built directly on an empty registry, so plugin_ stays null and TearDown does
    // nothing; the uninit at the end cleans up.
    const auto pimpl = std::make_shared<Mira_plugin::Pimpl>(
        Plugin_environment{.helper_dir = helper_dir_.path(), .registry = &empty});
    ASSERT_TRUE(pimpl->init());
    log_capture().mark();
    // on_game_end still returns true without a mediator, but logs that it cannot jump.
    EXPECT_TRUE(pimpl->on_game_end(1));
    EXPECT_NE(log_capture().since_mark().find(
                  "[velk_plugin] on_game_end, query IZast_mediator fail, unable to jump"),
              std::string::npos);
    for (const auto& mediator : {elsewhere, mediator_}) {
        EXPECT_TRUE(mediator->listeners.empty());
        EXPECT_TRUE(mediator->commands.empty());
    }
    pimpl->uninit();
}

}  // namespace
}  // namespace omra_zast::mira_plugin
