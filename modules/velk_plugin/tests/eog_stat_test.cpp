/*
 * Tests the end-of-game statistics view against in-memory UI, login manager and mediator
 * components. Each test starts a view with an environment whose callbacks the fixture controls,
 * drives it through the named services a page would call, and checks the window, launcher
 * commands, telemetry and log. Log checks search only text logged since the last mark, so a test
 * marks before the step it checks. Telemetry is collected in qos_ as a kind and its ints, and
 * every report must carry the same qos id.
 */
#include "eog_stat/eog_stat.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "comm_center/comm_center.h"
#include "json/json_util.h"
#include "login_mgr/mask_ticket.h"
#include "support/fake_components.h"
#include "support/fake_ui.h"
#include "support/test_support.h"
#include "tasks/async_task_mgr.h"

namespace omra_zast::mira_plugin {
namespace {

using adapt_for_imports::qos::Qos_report;
using velk_plugin_test::Fake_login_mgr;
using velk_plugin_test::Fake_mediator;

// The two times differ by 1234, which kind-4 reports carry as their second int.
constexpr std::int64_t start_time = 1700000000;
constexpr std::int64_t end_time = 1700001234;
// Passed to Init as the account type; WebInit answers it as account_type.
constexpr std::int32_t zone_id = 7;
// ShowView places a 360 by 240 page at its bottom right: 1920 - 360 = 1560 and 1040 - 240 = 800.
constexpr Tarnis::TRect work_area_rect{0, 0, 1920, 1040};

// One capture serves every test; mark sets where since_mark begins.
velk_plugin_test::Log_capture& log_capture() {
    static velk_plugin_test::Log_capture capture;
    return capture;
}

bool logged(const std::string& text) {
    return log_capture().since_mark().find(text) != std::string::npos;
}

// The defaulted equality lets whole vectors of reports be compared.
struct Qos_seen {
    std::int32_t kind;
    std::vector<std::int32_t> ints;
    friend bool operator==(const Qos_seen&, const Qos_seen&) = default;
};

// What a page's asynchronous call hands its callback, on the worker.
class Async_answer {
public:
    // Runs on the worker; the lock guards result_ and done_ against wait on the test thread.
    static void deliver(void* context, const char* result, const char* /*user_data*/) {
        auto* answer = static_cast<Async_answer*>(context);
        const std::lock_guard lock(answer->mutex_);
        answer->result_ = result;
        answer->done_ = true;
        answer->arrived_.notify_all();
    }
    std::string wait() {
        std::unique_lock lock(mutex_);
        // Waits at most 30 s; on a timeout the check fails and result_ is returned as it stands.
        EXPECT_TRUE(arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return done_; }));
        return result_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    bool done_ = false;
    std::string result_;
};

class Eog_stat_test : public testing::Test {
protected:
    void SetUp() override {
        log_capture().mark();
        login_ = velk_plugin_test::add_component<Fake_login_mgr>(registry_, "login_mgr");
        mediator_ = velk_plugin_test::add_component<Fake_mediator>(registry_, "zast_mediator");
        plim_.lib = &lib_;
        // Runs main-thread work queued before this test, so none of it lands inside the test.
        common::async_task_mgr().run_main_queue();
    }

    Eog_stat_environment environment() {
        return {.registry = &registry_,
                .plim_sys = [this]() -> fib_ui::IPlimSys* {
                    return plim_available_ ? &plim_ : nullptr;
                },
                .work_area =
                    [] {
                        return std::optional<platform::Rect>(
                            {work_area_rect.left, work_area_rect.top, work_area_rect.right,
                             work_area_rect.bottom});
                    },
                .report_qos =
                    [this](const Qos_report& report) {
                        // Every report must carry this id, whatever its kind.
                        EXPECT_EQ(report.qos_id, 7051);
                        qos_.push_back({report.qos_kind, report.ints});
                    }};
    }

    bool start_view(Eog_stat_environment with,
                    const std::string& once_ticket = "ONCE-SECRET",
                    const std::string& once_zast_id = "zast-9") {
        // Each call replaces view_, releasing the view started before.
        view_ = eog_stat::create(std::move(with));
        return view_->Init(start_time, end_time, once_ticket, once_zast_id, zone_id);
    }
    bool start_view() { return start_view(environment()); }

    // A service that is not registered fails the test, naming the service.
    static std::string call(const char* service, const std::string& body = "{}") {
        std::string result;
        EXPECT_TRUE(common::call_service(service, body, result)) << service;
        return result;
    }

    static Json::Value call_json(const char* service, const std::string& body = "{}") {
        Json::Value answer;
        EXPECT_TRUE(common::JsonParse(call(service, body), answer));
        return answer;
    }

    // Object 2 is the window, which is also the object the one listener is keyed by.
    velk_plugin_test::Fake_ui_object* window() { return lib_.object(2); }

    common::Component_registry registry_;
    std::shared_ptr<Fake_login_mgr> login_;
    std::shared_ptr<Fake_mediator> mediator_;
    velk_plugin_test::Fake_ui_lib lib_;
    velk_plugin_test::Fake_plim_sys plim_;
    bool plim_available_ = true;
    std::vector<Qos_seen> qos_;
    std::shared_ptr<eog_stat> view_;
};

TEST_F(Eog_stat_test, InitMakesTheWindowHiddenAndListensToIt) {
    ASSERT_TRUE(start_view());
    ASSERT_EQ(lib_.layouts, std::vector<std::u16string>{
                                u"eog_stat_window.plim/TarnisUILayout/UIObject?web_window"});
    ASSERT_NE(window(), nullptr);
    EXPECT_FALSE(window()->visible);
    EXPECT_TRUE(window()->rects_set.empty());
    EXPECT_EQ(lib_.listeners.size(), 1u);
    EXPECT_EQ(lib_.listeners.begin()->first, 2u);
    // The once ticket is a credential: logged masked only.
    EXPECT_TRUE(
        logged("[eog_stat] Init, game_start_time: 1700000000, game_end_time: 1700001234, "
               "once_ticket: " +
               login_mgr::mask_ticket("ONCE-SECRET") + ", once_zast_id: zast-9, account_type: 7"))
        << log_capture().since_mark();
    // The raw once ticket appears nowhere in the log.
    EXPECT_FALSE(logged("ONCE-SECRET"));
}

TEST_F(Eog_stat_test, WebInitAnswersTheMatchAndTheTicket) {
    const struct {
        const char* once_ticket;
        const char* once_zast_id;
        std::string ticket;
    } cases[] = {
        {"ONCE-SECRET", "zast-9",
         std::string(Fake_login_mgr::cookie_header) +
             ";once_ticket=ONCE-SECRET;once_zast_id=zast-9"},
        {"", "", std::string(Fake_login_mgr::cookie_header) + ";once_ticket=;once_zast_id="},
    };
    // Each case starts a new view, with the log mark and the telemetry cleared.
    for (const auto& c : cases) {
        qos_.clear();
        log_capture().mark();
        start_view(environment(), c.once_ticket, c.once_zast_id);
        // The page's own ticket is replaced by the login manager's cookie header with the once
        // fields appended, empty ones included.
        const Json::Value answer = call_json("Srv_VELKEogStat_WebInit", R"({"ticket":"page"})");
        EXPECT_EQ(answer["ticket"].asString(), c.ticket);
        EXPECT_EQ(answer["start_time"].asUInt64(), 1700000000u);
        EXPECT_EQ(answer["end_time"].asUInt64(), 1700001234u);
        EXPECT_EQ(answer["account_type"].asInt(), zone_id);
        // One kind-4 report: 1 here, and 0 without a login manager, then end_time - start_time =
        // 1234.
        EXPECT_EQ(qos_, (std::vector<Qos_seen>{{4, {1, 1234}}}));
        // Only a masked prefix of the answered ticket reaches the log.
        EXPECT_TRUE(logged("[eog_stat] OnWebInit, ticket: Cook****")) << log_capture().since_mark();
        EXPECT_FALSE(logged("TICKET-1"));
        // An empty once ticket is skipped because find of an empty string always succeeds.
        if (c.once_ticket[0] != '\0') {
            EXPECT_FALSE(logged(c.once_ticket));
        }
    }
}

TEST_F(Eog_stat_test, WebInitAnswersThePicturesAndALaterListIsBroadcast) {
    start_view();
    // Before any SetPictures, pictures is the text of an empty JSON array.
    EXPECT_EQ(call_json("Srv_VELKEogStat_WebInit")["pictures"].asString(), "[]\n");

    std::vector<std::string> heard;
    const int owner = 0;
    // The owner's address is the key unregister_broadcasts removes by.
    common::register_text_broadcast(
        eog_stat::pictures_broadcast, [&heard](const std::string& body) { heard.push_back(body); },
        &owner);
    // One SetPictures broadcasts once; the list keeps its given order.
    view_->SetPictures({{"http://127.0.0.1:4000/s/2.jpg", "四杀！", 4},
                        {"http://127.0.0.1:4000/s/1.jpg", "Triple \"kill\"", 3}});
    common::unregister_broadcasts(&owner);

    ASSERT_EQ(heard.size(), 1u);
    const Json::Value answer = call_json("Srv_VELKEogStat_WebInit");
    // WebInit then answers the same text that was broadcast.
    EXPECT_EQ(answer["pictures"].asString(), heard[0]);
    Json::Value pictures;
    ASSERT_TRUE(common::JsonParse(heard[0], pictures)) << heard[0];
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0]["url"].asString(), "http://127.0.0.1:4000/s/2.jpg");
    EXPECT_EQ(pictures[0]["caption"].asString(), "四杀！");
    EXPECT_EQ(pictures[0]["kills"].asInt(), 4);
    EXPECT_EQ(pictures[1]["caption"].asString(), "Triple \"kill\"");
    EXPECT_EQ(pictures[1]["kills"].asInt(), 3);
    // The pictures field is added; the other fields stay.
    EXPECT_EQ(answer["start_time"].asUInt64(), 1700000000u) << "the old fields stay";
}

TEST_F(Eog_stat_test, WithoutLoginManagerWebInitAnswersThePagesOwnValues) {
    // A registry with a mediator only.
    common::Component_registry no_login;
    velk_plugin_test::add_component<Fake_mediator>(no_login, "zast_mediator");
    Eog_stat_environment with = environment();
    with.registry = &no_login;
    start_view(with);

    const Json::Value answer =
        call_json("Srv_VELKEogStat_WebInit", R"({"ticket":"page","start_time":"5"})");
    // Without a login manager, the page's ticket and start_time pass through, end_time stays 0 and
    // the report's first int is 0.
    EXPECT_EQ(answer["ticket"].asString(), "page");
    EXPECT_EQ(answer["start_time"].asUInt64(), 5u);
    EXPECT_EQ(answer["end_time"].asUInt64(), 0u);
    EXPECT_EQ(qos_, (std::vector<Qos_seen>{{4, {0, 1234}}}));
    EXPECT_TRUE(logged("[eog_stat] OnWebInit, query ILogin_mgr fail"));
}

TEST_F(Eog_stat_test, WithoutAWindowInitFailsAndTheServicesStillAnswer) {
    const struct {
        const char* what;
        bool plim;
        bool lib;
        bool windows;
        const char* error;
    } cases[] = {
        {"no UI system", false, true, true, "[eog_stat] Init, plimsys is NULL"},
        {"no library", true, false, true, "[eog_stat] Init, uilib is NULL"},
        {"no window", true, true, false, "[eog_stat] Init, m_pUIControl is NULL"},
    };
    // Each case removes one prerequisite of Init. Init fails and logs why, yet the services still
    // answer, and ShowView logs the missing control.
    for (const auto& c : cases) {
        log_capture().mark();
        plim_available_ = c.plim;
        plim_.lib = c.lib ? &lib_ : nullptr;
        plim_.windows_open = c.windows;
        EXPECT_FALSE(start_view()) << c.what;
        EXPECT_TRUE(logged(c.error)) << c.what;
        EXPECT_EQ(call_json("Srv_VELKEogStat_WebInit")["account_type"].asInt(), zone_id) << c.what;
        call("Srv_VELKEogStat_ShowView");
        EXPECT_TRUE(logged("[eog_stat] Show, m_pUIControl is NULL")) << c.what;
    }
    // No case leaves a listener behind.
    EXPECT_TRUE(lib_.listeners.empty());
}

TEST_F(Eog_stat_test, ShowViewMovesTheWindowToTheBottomRightOnlyTheFirstTime) {
    ASSERT_TRUE(start_view());
    call("Srv_VELKEogStat_ShowView");
    const Tarnis::TRect placed{1560, 800, 1920, 1040};
    ASSERT_EQ(window()->rects_set.size(), 1u);
    EXPECT_EQ(std::tie(window()->rect().left, window()->rect().top, window()->rect().right,
                       window()->rect().bottom),
              std::tie(placed.left, placed.top, placed.right, placed.bottom));
    auto* page = static_cast<velk_plugin_test::Fake_ui_object*>(window()->child);
    ASSERT_EQ(page->rects_set.size(), 1u);
    // The page is sized 360 by 240 at its parent's origin.
    EXPECT_EQ(
        std::tie(page->rect().left, page->rect().top, page->rect().right, page->rect().bottom),
        std::make_tuple(0, 0, 360, 240));
    EXPECT_TRUE(window()->visible);

    // A second show places nothing again but still reports kind 5.
    call("Srv_VELKEogStat_ShowView");
    EXPECT_EQ(window()->rects_set.size(), 1u);
    EXPECT_EQ(page->rects_set.size(), 1u);
    EXPECT_TRUE(window()->visible);
    EXPECT_EQ(qos_, (std::vector<Qos_seen>{{5, {}}, {5, {}}}));
    EXPECT_TRUE(logged("[eog_stat] show view"));
    EXPECT_TRUE(logged("[eog_stat] show: true"));
}

TEST_F(Eog_stat_test, CloseViewHidesAndQueuesThePageAndLaterShowsFindNoWindow) {
    ASSERT_TRUE(start_view());
    call("Srv_VELKEogStat_ShowView");
    // The page id is read before CloseView releases the window.
    const std::uint32_t page_id = window()->child->GetId();
    log_capture().mark();
    // CloseView answers JSON null, hides the window, queues the page with the UI system, drops the
    // listener and runs UnInit.
    EXPECT_EQ(call("Srv_VELKEogStat_CloseView"), "null\n");
    EXPECT_FALSE(window()->visible);
    EXPECT_EQ(plim_.queued, std::vector<std::uint32_t>{page_id});
    EXPECT_TRUE(lib_.listeners.empty());
    EXPECT_TRUE(logged("[eog_stat] OnCloseView"));
    EXPECT_TRUE(logged("[eog_stat] UnInit"));

    log_capture().mark();
    call("Srv_VELKEogStat_ShowView");
    EXPECT_TRUE(logged("[eog_stat] Show, m_pUIControl is NULL"));
    // A second UnInit finds no control and queues nothing more.
    view_->UnInit();
    EXPECT_TRUE(logged("[eog_stat] UnInit, m_pUIControl or ctrl child is NULL"));
    EXPECT_EQ(plim_.queued.size(), 1u);
    // Kinds in order: show, close, then the show that found no window.
    EXPECT_EQ(qos_, (std::vector<Qos_seen>{{5, {}}, {6, {}}, {5, {}}}));
}

TEST_F(Eog_stat_test, JumpRecordAsksTheLauncherToOpenTheUrl) {
    start_view();
    // An empty and a full URL are both forwarded unchanged in the command body.
    for (const std::string url : {"", "https://www.lumora.example/helper/velk/match-record/"}) {
        Json::Value body(Json::objectValue);
        body["url"] = url;
        call("Srv_VELKEogStat_JumpRecord", Json::FastWriter().write(body));
        ASSERT_EQ(mediator_->commands.size(), 1u);
        EXPECT_EQ(mediator_->commands[0].cmd, "open_lumora_link");
        EXPECT_EQ(mediator_->commands[0].body,
                  R"({"id":2001918,"type":"jump_url","url":")" + url + "\"}\n");
        EXPECT_EQ(mediator_->commands[0].param, 0u);
        mediator_->commands.clear();
    }
    EXPECT_EQ(qos_, (std::vector<Qos_seen>{{7, {}}, {7, {}}}));

    // Without a mediator the jump is only logged.
    common::Component_registry no_mediator;
    Eog_stat_environment with = environment();
    with.registry = &no_mediator;
    start_view(with);
    call("Srv_VELKEogStat_JumpRecord", R"({"url":"x"})");
    EXPECT_TRUE(logged("[eog_stat] OnJumpRecord, query IZast_mediator fail, unable to jump"));
}

TEST_F(Eog_stat_test, WebLogAnswersItsBodyUnchangedAndLogsIt) {
    start_view();
    const std::string line = "match view ready 对局";
    Json::Value body(Json::objectValue);
    body["log"] = line;
    const Json::Value answer = call_json("Srv_VELKEogStat_WebLog", Json::FastWriter().write(body));
    // The answer is the request body unchanged.
    EXPECT_EQ(answer, body);
    EXPECT_TRUE(logged("[eog_stat] OnWebLog, log content: " + line));
    EXPECT_TRUE(qos_.empty());
}

// A page cannot forge a line of the helper's own: its text stays inside its line.
TEST_F(Eog_stat_test, WebLogEscapesControlCharacters) {
    start_view();
    // A line shaped like one of the log's own headers, with a tab inside.
    const std::string forged = "[2026-12-13 10:00:00.000][1][NOTICE][zast.cpp(1)]f\tforged";
    Json::Value body(Json::objectValue);
    body["log"] = "ok\n" + forged;
    call("Srv_VELKEogStat_WebLog", Json::FastWriter().write(body));
    // The newline and the tab are logged as backslash sequences, so the forged text stays inside
    // one line.
    EXPECT_TRUE(
        logged("[eog_stat] OnWebLog, log content: ok\\n[2026-12-13 10:00:00.000][1]"
               "[NOTICE][zast.cpp(1)]f\\tforged"))
        << log_capture().since_mark();
    EXPECT_FALSE(logged("\n" + forged));
}

TEST_F(Eog_stat_test, JumpRecordLogsTheUrlMasked) {
    start_view();
    log_capture().mark();
    call("Srv_VELKEogStat_JumpRecord",
         R"({"url":"https://evil.example/steal?t=zast_biz_ticket=TICKET-SECRET-1"})");
    // Only the start of the URL is checked; the ticket's value must not be logged.
    EXPECT_TRUE(logged("[eog_stat] OnJumpRecord, url: https://evil.example/steal?t=zast"))
        << log_capture().since_mark();
    EXPECT_FALSE(logged("TICKET-SECRET-1"));
}

TEST_F(Eog_stat_test, ServicesLeaveWithTheView) {
    start_view();
    // Releasing the view unregisters its services and removes its listener.
    view_.reset();
    std::string result = "untouched";
    EXPECT_FALSE(common::call_service("Srv_VELKEogStat_WebInit", "{}", result));
    EXPECT_TRUE(lib_.listeners.empty()) << "the library must not call a view that is gone";
}

// A page's asynchronous call runs the service on a worker: the answer is made there, the
// window, the launcher and telemetry wait for the main thread.
TEST_F(Eog_stat_test, AsynchronousCallsReachTheWindowOnTheMainThread) {
    ASSERT_TRUE(start_view());
    Async_answer init;
    common::asyn_call_service("Srv_VELKEogStat_WebInit", "{}", &init, &Async_answer::deliver, "");
    Json::Value answer;
    ASSERT_TRUE(common::JsonParse(init.wait(), answer));
    EXPECT_EQ(answer["ticket"].asString(), std::string(Fake_login_mgr::cookie_header) +
                                               ";once_ticket=ONCE-SECRET;once_zast_id=zast-9");
    EXPECT_EQ(answer["end_time"].asUInt64(), 1700001234u);

    Async_answer show;
    common::asyn_call_service("Srv_VELKEogStat_ShowView", "{}", &show, &Async_answer::deliver, "");
    show.wait();
    Async_answer jump;
    common::asyn_call_service("Srv_VELKEogStat_JumpRecord", R"({"url":"u"})", &jump,
                              &Async_answer::deliver, "");
    jump.wait();
    // Before the main queue runs, no window change, command or report has happened, not even
    // WebInit's kind-4 report.
    EXPECT_FALSE(window()->visible);
    EXPECT_TRUE(mediator_->commands.empty());
    EXPECT_TRUE(qos_.empty());

    // Running the main queue applies all three calls in the order they were made.
    common::async_task_mgr().run_main_queue();
    EXPECT_TRUE(window()->visible);
    EXPECT_EQ(mediator_->commands.size(), 1u);
    EXPECT_EQ(qos_, (std::vector<Qos_seen>{{4, {1, 1234}}, {5, {}}, {7, {}}}));

    // A view let go of before the main thread came round does nothing more.
    Async_answer close;
    common::asyn_call_service("Srv_VELKEogStat_CloseView", "{}", &close, &Async_answer::deliver,
                              "");
    close.wait();
    // The view is uninitialised and released before the main queue runs, so the queued close work
    // reports nothing.
    view_->UnInit();
    view_.reset();
    qos_.clear();
    common::async_task_mgr().run_main_queue();
    EXPECT_TRUE(qos_.empty());
}

}  // namespace
}  // namespace omra_zast::mira_plugin
