// The mediator driven through a real pipe by a launcher written with the simulator's codec.

#include "zast_mediator.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "app/component_registry.h"
#include "login_mgr/ilogin_mgr.h"
#include "platform/clock.h"
#include "plim_sys/iplim_sys.h"
#include "support/launcher_peer.h"
#include "support/recording_listener.h"
#include "support/test_application.h"

namespace zast_mediator_test {
namespace {

using omra_zast::zast_mediator::Zast_mediator;
using Calls = std::vector<std::string>;

// Builds the indented body layout the mediator's outgoing frames are compared against: a "data"
// object holding one member. The value goes in as raw text, so a string value must carry its own
// quotes: styled("zone_id", "6") gives {\n   "data" : {\n      "zone_id" : 6\n   }\n}\n.
std::string styled(const std::string& member, const std::string& value) {
    return "{\n   \"data\" : {\n      \"" + member + "\" : " + value + "\n   }\n}\n";
}

// Stands in for the login manager so that "update_ticket" has somewhere to go.
class Fake_login_mgr final
    : public omra_zast::common::Component_impl<omra_zast::login_mgr::ILogin_mgr, Fake_login_mgr> {
public:
    // Static because the registry, not the test, creates the instance the mediator reaches; the
    // tests read what arrived here and SetUp clears it before each test.
    static inline std::vector<std::string> tickets;

    void tick_slow(double) override {}
    std::string GetWebSt() override { return {}; }
    std::string GetClientSt() override { return {}; }
    std::int64_t lumora_id() const override { return 0; }
    std::string GetTicketCookieHeader() override { return {}; }
    // Records each ticket in arrival order, so a test can tell exactly which bodies got through.
    void UpdateTicket(const std::string& ticket) override { tickets.push_back(ticket); }
};

// Each test gets a fresh application, launcher peer, mediator and recording listener. Members are
// built in declaration order, so the application exists before the mediator that asks it to end
// the run.
class Mediator_link : public testing::Test {
protected:
    // The registry lives for the whole process, so the fake is registered and created once per
    // suite; the module name "login_mgr" is what the update_ticket tests rely on to reach it.
    static void SetUpTestSuite() {
        auto& registry = omra_zast::common::Component_registry::instance();
        registry.register_component("Fake_login_mgr", &Fake_login_mgr::create);
        registry.create_component("Fake_login_mgr")->set_module_name("login_mgr");
    }

    // The order matters: init opens the mediator's end, the peer then accepts it, and only then is
    // the listener added. An ASSERT here stops the test before it runs against a mediator that
    // failed to start.
    void SetUp() override {
        ASSERT_TRUE(mediator_->init());
        peer_.accept();
        mediator_->add_listener(listener_);
        Fake_login_mgr::tickets.clear();
    }

    void TearDown() override { mediator_->uninit(); }

    // Sends a frame that asks for no reply, expects nothing back, and returns the listener calls
    // recorded since the last take, which also clears them.
    Calls calls_after(const std::string& cmd, const std::string& body) {
        EXPECT_TRUE(peer_.exchange(launcher_frame(cmd, body)).empty());
        return listener_->take();
    }

    Test_application app_;
    Launcher_peer peer_;
    // Its parent is this test, which stays alive.
    std::shared_ptr<Zast_mediator> mediator_ =
        std::make_shared<Zast_mediator>(static_cast<std::uint32_t>(::getpid()));
    std::shared_ptr<Recording_listener> listener_ = std::make_shared<Recording_listener>();
};

// The reply reuses the request's msg_id and asks for no reply itself. The 108-byte header matches
// the command field found at offset 44 and 64 bytes wide: 44 + 64 = 108.
TEST_F(Mediator_link, AnswersAReplyRequestWithItsMsgIdWhateverTheCommand) {
    // A bare header: body_size 0, the smallest frame there is.
    Frame heartbeat = launcher_frame("sys_heartbeat_cmd", {}, 1);
    heartbeat.msg_id = 0x8765'4321;
    const auto frames = peer_.exchange(heartbeat);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].cmd, "sys_pa_reply_from");
    EXPECT_EQ(frames[0].msg_id, 0x8765'4321u);
    EXPECT_EQ(frames[0].need_reply, 0u);
    EXPECT_EQ(frames[0].header_size, 108u);
    EXPECT_EQ(frames[0].body, styled("cmd_nane", "\"sys_heartbeat_cmd\""));

    // A body that is not JSON skips the handler, never the reply.
    const auto after_error = peer_.exchange(launcher_frame("sys_game_end", "not json", 1));
    ASSERT_EQ(after_error.size(), 1u);
    EXPECT_EQ(after_error[0].body, styled("cmd_nane", "\"sys_game_end\""));
    EXPECT_EQ(listener_->take(), Calls{});

    // A frame without a reply request draws nothing, which also shows that no stray frame is left
    // over from the two exchanges above.
    EXPECT_TRUE(peer_.exchange(launcher_frame("sys_heartbeat_cmd")).empty());
}

// Bodies a hostile or broken launcher could send: nesting beyond the JSON reader's depth,
// roots and "data" members of every wrong kind, and members of the wrong kinds.
const std::string hostile_bodies[] = {
    std::string(1100, '[') + std::string(1100, ']'),
    std::string(50000, '['),
    [] {
        // Builds 1100 levels of {"data": around {} and closes them with 1100 braces, so the
        // nesting is deeper than the reader's depth limit.
        std::string nested;
        for (int depth = 0; depth < 1100; ++depth)
            nested += R"({"data":)";
        return nested + "{}" + std::string(1100, '}');
    }(),
    "[]",
    R"("x")",
    "1",
    "null",
    R"({"data":[]})",
    R"({"data":"x"})",
    R"({"data":7})",
    R"({"zast_ticket":["T"],"data":{"zast_ticket":{}}})",
    R"({"data":{"process_id":"7","game_start_result":[],"zone_id":{},"game_path":1,)"
    R"("lumora_id":{},"login_type":"1","account_id":[],"parent_process_id":-1.5,)"
    R"("game_id":true,"game_need_update":"1","game_update_result":null,"is_netbar":[1],)"
    R"("netbar_sub_id":7,"netbar_name":{"a":1},"zast_rank":1e300}})",
    std::string("{\"data\":{\"game_path\":\"\xff\xfe\0\x80\"}}", 29),
};

// Runs each of the 9 commands against each of the 13 bodies, 117 exchanges in all. Every one must
// still be answered with a reply that names its command.
TEST_F(Mediator_link, KeepsAnsweringReplyRequestsAfterHostileBodies) {
    const char* const commands[] = {
        "sys_game_begin",       "sys_game_end",
        "sys_zone_change",      "sys_key_info_set",
        "sys_game_need_update", "sys_game_update_begin",
        "sys_game_update_end",  "sys_notify_zast_environment",
        "update_ticket",
    };
    for (const char* cmd : commands) {
        for (const std::string& body : hostile_bodies) {
            const auto frames = peer_.exchange(launcher_frame(cmd, body, 1));
            // The reply is searched for rather than taken as the only frame, because some commands
            // also send frames of their own; sys_key_info_set, for one, sends sys_plugin_ready.
            const auto reply =
                std::ranges::find(frames, std::string("sys_pa_reply_from"), &Frame::cmd);
            ASSERT_NE(reply, frames.end()) << cmd << " " << body.substr(0, 80);
            EXPECT_EQ(reply->body, styled("cmd_nane", "\"" + std::string(cmd) + "\""));
            // Drains the listener so that calls from one body cannot be counted against the next.
            listener_->take();
        }
    }
    // None of the hostile bodies has a string zast_ticket at the top level, so no ticket may reach
    // the login manager.
    EXPECT_EQ(Fake_login_mgr::tickets, std::vector<std::string>{});
}

// A frame is dropped whole, with no reply even when one was asked for, if its header is cut short
// or its body size claims more than the message holds.
TEST_F(Mediator_link, DropsMalformedFramesAndReadsTheCommandFieldNoFurther) {
    Frame request = launcher_frame("set_setting", "abc", 1);
    // 107 bytes is one byte short of the 108-byte header.
    EXPECT_TRUE(peer_.exchange_payload(launcher_sim::encode_frame(request).substr(0, 107)).empty());
    // Claims 4 body bytes when only the 3 of "abc" were sent.
    request.body_size_override = 4;
    EXPECT_TRUE(peer_.exchange(request).empty()) << "a body beyond the message is not read";
    EXPECT_EQ(listener_->take(), Calls{});

    request.need_reply = 0;
    // With a body size of 2 only "ab" is handed on; the trailing "c" is ignored rather than
    // treated as an error.
    request.body_size_override = 2;  // the rest of the message is not body
    peer_.exchange(request);
    EXPECT_EQ(listener_->take(), Calls{"on_com_cmd set_setting ab 0"});

    std::string unterminated = launcher_sim::encode_frame(launcher_frame("x", "tail"));
    // Fills the whole 64-byte command field at offset 44 with 'c' and leaves no terminator. The
    // command must then be read as exactly those 64 characters and must not run on into the body
    // "tail".
    unterminated.replace(44, 64, std::string(64, 'c'));
    peer_.exchange_payload(unterminated);
    EXPECT_EQ(listener_->take(), Calls{"on_com_cmd " + std::string(64, 'c') + " tail 0"});
}

struct Command_case {
    std::string cmd;
    std::string body;
    Calls calls;
};

// A missing or non-numeric process_id arrives as 4294967295, and so does any JSON root that is not
// an object. Body "{" does not parse and yields no call, and process_id 0 yields none either.
// Commands that only set state call nobody, while unknown or differently cased names go to
// on_com_cmd with the raw body.
TEST_F(Mediator_link, TellsListenersWhatEachCommandCarries) {
    const Command_case cases[] = {
        {"sys_game_begin",
         R"({"data":{"process_id":1234,"game_start_result":0}})",
         {"on_game_start 1234"}},
        {"sys_game_begin", R"({"data":{}})", {"on_game_start 4294967295"}},
        {"sys_game_begin", R"({"data":{"process_id":0}})", {}},
        {"sys_game_begin", R"({"data":{"process_id":"12"}})", {"on_game_start 4294967295"}},
        {"sys_game_end", R"({"data":{"process_id":77}})", {"on_game_end 77"}},
        {"sys_game_end", R"({"data":5})", {"on_game_end 4294967295"}},
        {"sys_game_end", R"([1, 2])", {"on_game_end 4294967295"}},
        {"sys_game_end", "{", {}},
        {"sys_game_update_begin", "{}", {"on_update_begin"}},
        {"sys_game_update_end", R"({"data":{"game_update_result":5}})", {"on_update_end 5"}},
        {"sys_game_update_end", R"({"data":{}})", {"on_update_end -1"}},
        {"sys_game_need_update", R"({"data":{"game_need_update":1}})", {}},
        {"sys_notify_zast_environment", R"({"data":{}})", {}},
        {"sys_before_game_begin", R"({"data":{}})", {}},
        {"sys_heartbeat_cmd", "x", {}},
        {"update_ticket", R"({"zast_ticket":"t"})", {}},
        {"set_setting", "raw, not JSON", {"on_com_cmd set_setting raw, not JSON 0"}},
        {"Sys_game_end", "{}", {"on_com_cmd Sys_game_end {} 0"}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(calls_after(test.cmd, test.body), test.calls) << test.cmd << " " << test.body;

    Frame with_param = launcher_frame("open_page", "{}");
    // 4000000000 is above the largest 32-bit signed value, so the listener must see the param as
    // unsigned.
    with_param.param = 4000000000u;
    peer_.exchange(with_param);
    EXPECT_EQ(listener_->take(), Calls{"on_com_cmd open_page {} 4000000000"});
}

// Only a zone_id that is non-zero and differs from the current zone changes the zone and calls the
// listener. A repeat, 0, or a missing member leaves zone 3 in place.
TEST_F(Mediator_link, ChangesZoneOnlyToANewNonZeroOne) {
    EXPECT_EQ(calls_after("sys_zone_change", R"({"data":{"zone_id":3}})"),
              Calls{"on_zone_change 3"});
    EXPECT_EQ(mediator_->current_zone(), 3u);
    EXPECT_EQ(calls_after("sys_zone_change", R"({"data":{"zone_id":3}})"), Calls{});
    EXPECT_EQ(calls_after("sys_zone_change", R"({"data":{"zone_id":0}})"), Calls{});
    EXPECT_EQ(calls_after("sys_zone_change", R"({"data":{}})"), Calls{});
    EXPECT_EQ(mediator_->current_zone(), 3u);
}

// Results 43 and 0 both set update_ok, while 5 leaves the flag as it was. update_begin clears it,
// so the 5 that follows keeps it false.
TEST_F(Mediator_link, KeepsTheUpdateFlags) {
    const auto update_end = [&](const std::string& result) {
        calls_after("sys_game_update_end", R"({"data":{"game_update_result":)" + result + "}}");
        return mediator_->update_ok();
    };
    EXPECT_TRUE(update_end("43"));
    EXPECT_TRUE(update_end("5")) << "a failed update leaves the flag as it was";
    calls_after("sys_game_update_begin", R"({"data":{}})");
    EXPECT_FALSE(mediator_->update_ok());
    EXPECT_FALSE(update_end("5"));
    EXPECT_TRUE(update_end("0"));

    calls_after("sys_game_need_update", R"({"data":{"game_need_update":2}})");
    EXPECT_TRUE(mediator_->need_update());
    // The string "1" is not read as a number, so need_update becomes false, unlike the number 2
    // before it.
    calls_after("sys_game_need_update", R"({"data":{"game_need_update":"1"}})");
    EXPECT_FALSE(mediator_->need_update());
}

// The 300-byte netbar_sub_id is kept as its first 255 bytes. get_netbar_info answers false when
// either out-pointer is null.
TEST_F(Mediator_link, KeepsTheEnvironmentWithTextsCutTo255Bytes) {
    const std::string long_text(300, 'n');
    calls_after("sys_notify_zast_environment",
                R"({"data":{"is_netbar":1,"netbar_id":9,"netbar_sub_id":")" + long_text +
                    R"(","zast_rank":2,"netbar_name":"cafe","netbar_addon_enable":1,)"
                    R"("netbar_tool_id":"tool-7","netbar_tool_name":"t"}})");
    EXPECT_TRUE(mediator_->is_netbar());
    std::string sub_id;
    std::string tool_id;
    ASSERT_TRUE(mediator_->get_netbar_info(&sub_id, &tool_id));
    EXPECT_EQ(sub_id, long_text.substr(0, 255));
    EXPECT_EQ(tool_id, "tool-7");
    EXPECT_FALSE(mediator_->get_netbar_info(&sub_id, nullptr));
    EXPECT_FALSE(mediator_->get_netbar_info(nullptr, &tool_id));

    // Every update starts from an empty record.
    calls_after("sys_notify_zast_environment", R"({"data":{"is_netbar":2}})");
    EXPECT_FALSE(mediator_->is_netbar());
    ASSERT_TRUE(mediator_->get_netbar_info(&sub_id, &tool_id));
    EXPECT_EQ(sub_id, "");
    EXPECT_EQ(tool_id, "");
}

// Each key information frame, the first and the repeat alike, brings one empty sys_plugin_ready
// frame and then, in order, on_set_userinfo and on_plugin_ready.
TEST_F(Mediator_link, TakesKeyInformationAndAnnouncesThePluginEveryTime) {
    const std::string key_info =
        R"({"data":{"lumora_id":"9007199254740993","login_type":2,"account_id":"acc",)"
        R"("zone_id":5,"game_path":"D:\\Games\\Velk\\","game_id":8}})";
    for (int round = 0; round < 2; ++round) {
        const auto frames = peer_.exchange(launcher_frame("sys_key_info_set", key_info));
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].cmd, "sys_plugin_ready");
        EXPECT_EQ(frames[0].body, "");
        EXPECT_EQ(listener_->take(),
                  (Calls{R"(on_set_userinfo 9007199254740993 2 acc 5 D:\Games\Velk 8)",
                         "on_plugin_ready"}));
        // Made by the first key information, without a UI library here.
        fib_ui::IPlimSys* const ui = fib_ui::find_plim_sys();
        ASSERT_NE(ui, nullptr);
        EXPECT_EQ(ui->GetGamePath(), R"(D:\Games\Velk)");
    }
    const auto key = mediator_->key_info();
    EXPECT_EQ(key.lumora_id, 9007199254740993);
    EXPECT_EQ(key.login_type, 2);
    EXPECT_EQ(key.account_id, "acc");
    EXPECT_EQ(mediator_->current_zone(), 5u);

    // With empty data, lumora_id becomes 0, login_type -1, zone_id and game_id 4294967295, and the
    // texts empty; the doubled spaces in the expected call are those empty texts. Unlike
    // sys_zone_change, the zone is set even to 4294967295.
    peer_.exchange(launcher_frame("sys_key_info_set", R"({"data":{}})"));
    EXPECT_EQ(listener_->take(),
              (Calls{"on_set_userinfo 0 -1  4294967295  4294967295", "on_plugin_ready"}));
    EXPECT_EQ(mediator_->current_zone(), 4294967295u);
    EXPECT_EQ(fib_ui::find_plim_sys()->GetGamePath(), "");
}

// The text is read the way strtoll reads it. Leading blanks and a sign are taken, and reading
// stops at the first non-digit, so "  -42abc" gives -42. No digits at all, a JSON number, or 20
// nines (beyond the 64-bit signed range) each give 0.
TEST_F(Mediator_link, ReadsTheLumoraIdAsDecimalText) {
    const std::pair<std::string, std::int64_t> cases[] = {
        {R"("42")", 42},
        {R"("  -42abc")", -42},
        {R"("+7")", 7},
        {R"("abc")", 0},
        {"42", 0},  // a number, not a text
        {R"("99999999999999999999")", 0},
    };
    for (const auto& [value, expected] : cases) {
        peer_.exchange(
            launcher_frame("sys_key_info_set", R"({"data":{"lumora_id":)" + value + "}}"));
        EXPECT_EQ(mediator_->key_info().lumora_id, expected) << value;
    }
}

// Shows that one trailing backslash is removed, so "D:\Games\\" keeps one of its two, while "D:\"
// and "a\" keep theirs. A path with no trailing backslash, or an empty one, is kept as sent.
TEST_F(Mediator_link, DropsOneClosingBackslashFromTheGamePathButNotFromADriveRoot) {
    const std::pair<std::string, std::string> cases[] = {
        {R"(D:\)", R"(D:\)"},
        {R"(D:\Games\)", R"(D:\Games)"},
        {R"(D:\Games\\)", R"(D:\Games\)"},
        {R"(a\)", R"(a\)"},
        {R"(ab\)", "ab"},
        {R"(/opt/velk)", "/opt/velk"},
        {"", ""},
    };
    for (const auto& [sent, kept] : cases) {
        Json::Value root;
        root["data"]["game_path"] = sent;
        // The body is written with the JSON writer so that each backslash reaches the mediator
        // correctly escaped.
        peer_.exchange(launcher_frame("sys_key_info_set", Json::FastWriter().write(root)));
        EXPECT_EQ(mediator_->game_path(), kept) << sent;
    }
}

// Only a non-empty string zast_ticket at the top level goes through. The same member inside
// "data", an empty string, a number, a non-JSON body and an array are all ignored, so exactly one
// ticket, "T1", arrives.
TEST_F(Mediator_link, PassesATopLevelTicketToTheLoginManager) {
    for (const char* body : {R"({"zast_ticket":"T1"})", R"({"data":{"zast_ticket":"T2"}})",
                             R"({"zast_ticket":""})", R"({"zast_ticket":3})", "T3", "[]"})
        calls_after("update_ticket", body);
    EXPECT_EQ(Fake_login_mgr::tickets, std::vector<std::string>{"T1"});
}

// Frames the mediator sends itself ask for no reply. Their msg_id comes from the tick count, so it
// must lie between readings taken before and after the send.
TEST_F(Mediator_link, SendsItsCommandsAsFramesOfItsOwn) {
    const std::uint32_t before = platform::tick_count();
    ASSERT_TRUE(mediator_->start_game());
    const auto start = peer_.next_frame();
    ASSERT_TRUE(start);
    EXPECT_EQ(start->cmd, "sys_start_game");
    EXPECT_EQ(start->body, "");
    EXPECT_EQ(start->need_reply, 0u);
    EXPECT_EQ(start->param, 0u);
    EXPECT_GE(start->msg_id, before);
    EXPECT_LE(start->msg_id, platform::tick_count());

    ASSERT_TRUE(mediator_->switch_zone(6));
    const auto zone = peer_.next_frame();
    ASSERT_TRUE(zone);
    EXPECT_EQ(zone->cmd, "sys_switch_zone");
    EXPECT_EQ(zone->body, styled("zone_id", "6"));
    // 4294967295 is refused as a zone to switch to.
    EXPECT_FALSE(mediator_->switch_zone(4294967295u));

    // A 70-character command is cut to 63, leaving room for the terminator in the 64-byte command
    // field.
    ASSERT_TRUE(mediator_->send_command(std::string(70, 'k'), "{\"id\":1}", 17));
    const auto command = peer_.next_frame();
    ASSERT_TRUE(command);
    EXPECT_EQ(command->cmd, std::string(63, 'k'));
    EXPECT_EQ(command->body, "{\"id\":1}");
    EXPECT_EQ(command->param, 17u);
}

// 51199 bytes is the largest body that fits a frame. One byte more is refused, and the 300 ms wait
// checks that the refused body sent nothing at all.
TEST_F(Mediator_link, RefusesABodyThatDoesNotFitAFrame) {
    EXPECT_FALSE(mediator_->send_command("open_lumora_link", std::string(51200, 'b'), 0));
    ASSERT_TRUE(mediator_->send_command("open_lumora_link", std::string(51199, 'b'), 0));
    const auto largest = peer_.next_frame();
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->body.size(), 51199u);
    EXPECT_FALSE(peer_.next_frame(300ms)) << "the refused body must not have gone out";
}

TEST_F(Mediator_link, EndsTheRunWhenTheLauncherSaysSo) {
    const auto frames = peer_.exchange(launcher_frame("sys_zast_exits", {}, 1));
    EXPECT_TRUE(app_.exit_requested());
    ASSERT_EQ(frames.size(), 1u) << "the reply still goes out";
    EXPECT_EQ(frames[0].cmd, "sys_pa_reply_from");
}

// Breaking the pipe is noticed through the main queue, so the queue is run until the application
// has been asked to end.
TEST_F(Mediator_link, EndsTheRunWhenThePipeBreaks) {
    EXPECT_FALSE(app_.exit_requested());
    peer_.break_pipe();
    EXPECT_TRUE(Launcher_peer::run_main_queue_until([&] { return app_.exit_requested(); }));
}

// The pipe gives the launcher a second to be there; the helper's start goes on meanwhile, and
// the main loop connects.
TEST(Launcher_link, StartsWithoutWaitingForALauncherThatIsNotThere) {
    // With nobody listening, init must still return true in well under the second the pipe would
    // wait for a launcher.
    Launcher_peer peer;
    peer.stop_listening();
    Zast_mediator mediator(static_cast<std::uint32_t>(::getpid()));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(mediator.init());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
    mediator.uninit();
}

}  // namespace
}  // namespace zast_mediator_test
