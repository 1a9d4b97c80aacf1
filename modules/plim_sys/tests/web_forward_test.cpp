// The bridge between pages and plugins, driven as the library and the launcher mediator drive
// it: page calls through the listener on the root, answers through the mediator's listener
// call or PluginAnswer, page answers read back from the windows' script calls.

#include "web_forward.h"

#include <gtest/gtest.h>

#include <string>

#include "page_messages.h"
#include "plim_sys.h"
#include "support/plim_fakes.h"
#include "support/trace_log.h"

namespace plim_test {
namespace {

// Answers each request synchronously, from inside OnPageRequest, through PluginAnswer, so the
// system has to accept an answer that arrives before the dispatch call returns.
class Page_plugin final : public fib_ui::IPagePluginListener {
public:
    explicit Page_plugin(fib_ui::IPlimSys& sys) : sys_(sys) {}
    void OnPageRequest(const std::string& function_name,
                       const std::string& request,
                       std::uint32_t user_data,
                       std::uint32_t source_object_id) override {
        requests.push_back({function_name, request, user_data});
        sources.push_back(source_object_id);
        sys_.PluginAnswer(function_name, 0, R"({"action":"response","retCode":3,"data":[1]})",
                          user_data);
    }

    std::vector<Sent_command> requests;
    std::vector<std::uint32_t> sources;

private:
    fib_ui::IPlimSys& sys_;
};

class WebForward : public ::testing::Test {
protected:
    // The mediator belongs to the whole process, so anything earlier tests left in it is cleared
    // here; windows 7 and 8 are the objects the pages call from.
    void SetUp() override {
        trace_log().mark();
        mediator_.accepts = true;
        mediator_.sent.clear();
        mediator_.listeners.clear();
        // Init adds the root listener that page_call delivers through.
        ASSERT_TRUE(sys_.Init());
        lib_.add_object(7);
        lib_.add_object(8);
    }

    // Delivers the event to each listener on the root along with the calling object's id, the way
    // the library reports a page call.
    void page_call(std::uint32_t object_id, const std::string& function, const std::string& json) {
        Page_call_event event(function, json);
        for (Tarnis::IUILibEvent* listener : lib_.listeners[Tarnis::root_object_id]) {
            listener->OnEvent(object_id, &event);
        }
    }

    // The launcher's answer to the last command sent, through the mediator's listener.
    void launcher_answers(const std::string& body) {
        // Takes the cmd and param of the last send so the answer is matched to that request.
        const Sent_command& command = mediator_.sent.back();
        launcher_answers(command.cmd, body, command.param);
    }
    void launcher_answers(const std::string& cmd, const std::string& body, std::uint32_t param) {
        // SetUp clears the list, so exactly one entry means the system registered a single
        // mediator listener.
        ASSERT_EQ(mediator_.listeners.size(), 1u);
        mediator_.listeners.front()->on_com_cmd(cmd, body, param);
    }

    // Members are built in declaration order; lib_ must exist before sys_, which takes its
    // address.
    Fake_mediator& mediator_ = fake_mediator();
    Fake_lib lib_;
    fib_ui::CPlimSys sys_{&lib_};
};

// dest "0" routes the request to the launcher through the mediator; callback_func names the page
// function that receives the answer.
constexpr char ticket_request[] =
    R"({"dest":"0","seq_num":"s1","src":"page","callback_func":"onTicket","data":{"k":1}})";

// The launcher gets the page JSON with "action":"request" added, pretty-printed with sorted keys,
// and a nonzero param that identifies the pending request. The first answer consumes that request,
// so the repeated answer reaches no page. The page receives the answer's fields plus dest, seq_num
// and src copied from its request; action and callback_func are not included.
TEST_F(WebForward, LauncherRequestIsForwardedAndItsAnswerCallsThePageFunctionOnce) {
    page_call(7, "get_ticket", ticket_request);
    ASSERT_EQ(mediator_.sent.size(), 1u);
    EXPECT_EQ(mediator_.sent[0].cmd, "get_ticket");
    EXPECT_NE(mediator_.sent[0].param, 0u);
    EXPECT_EQ(mediator_.sent[0].body,
              "{\n   \"action\" : \"request\",\n   \"callback_func\" : \"onTicket\",\n"
              "   \"data\" : {\n      \"k\" : 1\n   },\n   \"dest\" : \"0\",\n"
              "   \"seq_num\" : \"s1\",\n   \"src\" : \"page\"\n}\n");

    const std::string answer = R"({"action":"response","retCode":0,"msg":"ok","data":{"t":"x"}})";
    launcher_answers(answer);
    launcher_answers(answer);
    const auto scripts = lib_.take_scripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].object_id, 7u);
    EXPECT_EQ(scripts[0].function, "onTicket");
    EXPECT_EQ(scripts[0].parameter,
              "{\"data\":{\"t\":\"x\"},\"dest\":\"0\",\"msg\":\"ok\",\"retCode\":0,"
              "\"seq_num\":\"s1\",\"src\":\"page\"}\n");
}

// When send_command returns false, the page gets retCode -2 at once, and nothing stays pending, so
// a later answer with that param reaches no page.
TEST_F(WebForward, RefusedLauncherRequestIsAnsweredAtOnceAndLeavesNothingPending) {
    mediator_.accepts = false;
    page_call(7, "get_ticket", ticket_request);
    auto scripts = lib_.take_scripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].function, "onTicket");
    EXPECT_EQ(scripts[0].parameter,
              "{\"data\":\"\",\"dest\":\"0\",\"msg\":\"plugin is not exist!\",\"retCode\":-2,"
              "\"seq_num\":\"s1\",\"src\":\"page\"}\n");

    launcher_answers(R"({"action":"response","retCode":0})");
    EXPECT_TRUE(lib_.take_scripts().empty());
}

// dest must be a string that holds a usable module number. The string "-3" is logged as -3, while
// a numeric 0, a missing dest or a JSON array are logged as -1. Text that does not parse as one
// JSON object is dropped without a line, and an empty parameter is logged as a parameter error.
TEST_F(WebForward, RequestsWithoutAUsableDestinationAreRejected) {
    const struct {
        const char* json;
        const char* logged;  // empty: rejected without a line
    } cases[] = {
        {R"({"dest":"-3","callback_func":"cb"})", "des_module error, des_module:-3"},
        {R"({"dest":0,"callback_func":"cb"})", "des_module error, des_module:-1"},
        {R"({"callback_func":"cb"})", "des_module error, des_module:-1"},
        {R"(["dest","0"])", "des_module error, des_module:-1"},
        {R"({"dest":"0"} // comment)", ""},
        {R"("0")", ""},
        {"", "handle_js_to_plugin_event, param error"},
    };
    for (const auto& c : cases) {
        trace_log().mark();
        page_call(7, "f", c.json);
        EXPECT_TRUE(mediator_.sent.empty()) << c.json;
        EXPECT_TRUE(lib_.take_scripts().empty()) << c.json;
        const std::string log = trace_log().since_mark();
        // An empty expectation means the case must not log any handle_js_to_plugin_event line.
        if (*c.logged != '\0') {
            EXPECT_NE(log.find(c.logged), std::string::npos) << c.json << "\n" << log;
        } else {
            EXPECT_EQ(log.find("handle_js_to_plugin_event"), std::string::npos) << c.json;
        }
    }
}

// The two requests get different params and are answered in reverse order, and each answer still
// reaches its own window with its own seq_num, so matching goes by param, not by function name or
// arrival order.
TEST_F(WebForward, TwoRequestsOfOneFunctionAreAnsweredIndependently) {
    page_call(7, "f", R"({"dest":"0","seq_num":"a","callback_func":"cb7"})");
    page_call(8, "f", R"({"dest":"0","seq_num":"b","callback_func":"cb8"})");
    ASSERT_EQ(mediator_.sent.size(), 2u);
    EXPECT_NE(mediator_.sent[0].param, mediator_.sent[1].param);

    launcher_answers("f", R"({"action":"response","retCode":2})", mediator_.sent[1].param);
    launcher_answers("f", R"({"action":"response","retCode":1})", mediator_.sent[0].param);
    const auto scripts = lib_.take_scripts();
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0].object_id, 8u);
    EXPECT_NE(scripts[0].parameter.find(R"("retCode":2,"seq_num":"b")"), std::string::npos);
    EXPECT_EQ(scripts[1].object_id, 7u);
    EXPECT_NE(scripts[1].parameter.find(R"("retCode":1,"seq_num":"a")"), std::string::npos);
}

// A retCode that is not a signed integer (1.5 or the string "0") reaches the page as -1, and a msg
// that is not a string becomes "". Answers whose action is not "response", or that have text after
// the JSON, reach no page.
TEST_F(WebForward, AnswersThatAreNotSignedIntegersOrNotRetainedGiveRetCodeMinusOneOrNothing) {
    const struct {
        const char* answer;
        const char* page_gets;  // empty: nothing reaches the page
    } cases[] = {
        {R"({"action":"response","retCode":1.5,"msg":"m"})",
         R"({"dest":"0","msg":"m","retCode":-1,"seq_num":"s1","src":"page"})"},
        {R"({"action":"response","retCode":"0","msg":7})",
         R"({"dest":"0","msg":"","retCode":-1,"seq_num":"s1","src":"page"})"},
        {R"({"action":"request","retCode":0})", ""},
        {R"({"retCode":0})", ""},
        {R"({"action":"response"} trailing)", ""},
    };
    for (const auto& c : cases) {
        page_call(7, "get_ticket", ticket_request);
        launcher_answers(c.answer);
        const auto scripts = lib_.take_scripts();
        if (*c.page_gets == '\0') {
            EXPECT_TRUE(scripts.empty()) << c.answer;
        } else {
            ASSERT_EQ(scripts.size(), 1u) << c.answer;
            EXPECT_EQ(scripts[0].parameter, std::string(c.page_gets) + "\n");
        }
    }
}

// Three registrations but two sends: the two dest "0" calls go to the mediator, and the dest "5"
// one goes to page plugins. Window 8 gives no game_id, yet it is still reached by game 5's event.
// The duplicate from window 7 is kept once, so one answer gives one call per window. An answer
// with user data 0 is handled as an event: the page gets src from its registration, retCode -1,
// and empty msg and seq_num.
TEST_F(WebForward, EventsReachEachRegisteredWindowOnceAndAResponseWithoutUserDataIsAnEvent) {
    const std::string registration =
        R"({"dest":"0","src":"p7","data":{"game_id":"5","event_name":"match",)"
        R"("event_callback":"onMatch"}})";
    page_call(7, "register_event", registration);
    page_call(7, "register_event", registration);
    page_call(8, "register_event",
              R"({"dest":"5","src":"p8","data":{"event_name":"match","event_callback":"on8"}})");
    EXPECT_EQ(mediator_.sent.size(), 2u);  // the request to game 5 goes to page plugins

    sys_.PluginAnswer("any", 5, R"({"action":"response","data":{"event":"match"}})", 0);
    const auto scripts = lib_.take_scripts();
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0].object_id, 7u);
    EXPECT_EQ(scripts[0].function, "onMatch");
    EXPECT_EQ(scripts[0].parameter,
              "{\"data\":{\"event\":\"match\"},\"dest\":\"0\",\"msg\":\"\",\"retCode\":-1,"
              "\"seq_num\":\"\",\"src\":\"p7\"}\n");
    EXPECT_EQ(scripts[1].object_id, 8u);
    EXPECT_EQ(scripts[1].function, "on8");

    // Unregistering window 7 from game 5's "match" leaves only window 8 to receive the next event.
    page_call(7, "unregister_event", R"({"dest":"0","data":{"game_id":"5","event_name":"match"}})");
    sys_.PluginAnswer("any", 5, R"({"action":"event","data":{"event":"match"}})", 0);
    const auto after = lib_.take_scripts();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].object_id, 8u);
}

// Window 8 is missing from the library when event "a" is delivered, so it loses its registrations
// for "b" as well; once it is added back, only window 7 gets "b". An event with no "event" key is
// logged as having an empty name.
TEST_F(WebForward, AWindowFoundGoneAtAnEventLosesAllItsRegistrations) {
    for (const char* event : {"a", "b"}) {
        for (const std::uint32_t window : {7u, 8u}) {
            page_call(window, "register_event",
                      std::string(R"({"dest":"0","data":{"game_id":"1","event_name":")") + event +
                          R"(","event_callback":"cb"}})");
        }
    }
    lib_.objects.erase(8);
    sys_.PluginAnswer("x", 1, R"({"action":"event","data":{"event":"a"}})", 0);
    EXPECT_EQ(lib_.take_scripts().size(), 1u);

    lib_.add_object(8);
    sys_.PluginAnswer("x", 1, R"({"action":"event","data":{"event":"b"}})", 0);
    const auto scripts = lib_.take_scripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].object_id, 7u);

    trace_log().mark();
    sys_.PluginAnswer("x", 1, R"({"action":"event","data":{"name":"b"}})", 0);
    EXPECT_NE(trace_log().since_mark().find("[web_forward]notify_data event_name is empty"),
              std::string::npos);
}

// The filler is sized so the plugin request text is exactly 999 or 1000 characters: the first is
// logged in full, and the second only as "data:big data".
TEST_F(WebForward, ARequestLongerThan999CharactersIsLoggedAsBigData) {
    for (const std::size_t length : {999u, 1000u}) {
        Json::Value request(Json::objectValue);
        request["dest"] = "0";
        request["data"] = "";
        const std::size_t bare = plim_ui::plugin_request_text(request, 0).size();
        request["data"] = std::string(length - bare, 'x');
        const std::string text = plim_ui::plugin_request_text(request, 0);
        ASSERT_EQ(text.size(), length);

        trace_log().mark();
        page_call(7, "f", Json::FastWriter().write(request));
        const std::string log = trace_log().since_mark();
        EXPECT_EQ(log.find("data:big data") != std::string::npos, length == 1000) << length;
        EXPECT_EQ(log.find(std::string(length - bare, 'x')) != std::string::npos, length == 999)
            << length;
    }
}

// Eighty requests are left unanswered. At 19999.9 they are all still pending, so one answer gets
// through. A single tick at 20000 drops every remaining request, so later answers reach no page
// and no expiry tick stays due.
TEST_F(WebForward, TickForgetsEveryRequestUnansweredFor20SecondsInOnePass) {
    for (int i = 0; i < 40; ++i) {
        for (const std::uint32_t window : {7u, 8u}) {
            page_call(window, "a", R"({"dest":"0","callback_func":"cb"})");
        }
    }
    sys_.tick(19999.9);
    launcher_answers("a", R"({"action":"response"})", mediator_.sent[0].param);
    ASSERT_EQ(lib_.take_scripts().size(), 1u);

    sys_.tick(20000);
    // Nothing is left to expire, so no frame is wanted for it.
    EXPECT_EQ(sys_.next_tick_due(20000), std::nullopt);
    for (const Sent_command& sent : mediator_.sent) {
        launcher_answers(sent.cmd, R"({"action":"response"})", sent.param);
    }
    EXPECT_TRUE(lib_.take_scripts().empty());
}

// The per-window limit these tests assume, for pending requests and for event registrations alike.
constexpr std::size_t window_cap = 64;

// The 65th request is not sent; the page gets retCode -3, with seq_num and src echoed, and a
// "request refused" line is logged. Window 8 is counted apart, and answering one of window 7's
// requests lets its next request through.
TEST_F(WebForward, AWindowWithTooManyUnansweredRequestsIsRefusedAtOnceUntilOneIsAnswered) {
    for (std::size_t i = 0; i < window_cap; ++i) {
        page_call(7, "f", R"({"dest":"0","callback_func":"cb"})");
    }
    trace_log().mark();
    page_call(7, "f", R"({"dest":"0","seq_num":"s","src":"p","callback_func":"onF"})");
    EXPECT_EQ(mediator_.sent.size(), window_cap);
    auto scripts = lib_.take_scripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].object_id, 7u);
    EXPECT_EQ(scripts[0].function, "onF");
    EXPECT_EQ(scripts[0].parameter,
              "{\"data\":\"\",\"dest\":\"0\",\"msg\":\"too many pending requests!\","
              "\"retCode\":-3,\"seq_num\":\"s\",\"src\":\"p\"}\n");
    EXPECT_NE(trace_log().since_mark().find("request refused"), std::string::npos);

    // Another window has its own allowance; an answer makes room again.
    page_call(8, "f", R"({"dest":"0","callback_func":"cb"})");
    launcher_answers("f", R"({"action":"response"})", mediator_.sent[0].param);
    page_call(7, "f", R"({"dest":"0","callback_func":"cb"})");
    EXPECT_EQ(mediator_.sent.size(), window_cap + 2);
    scripts = lib_.take_scripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].parameter.find("too many"), std::string::npos);
}

// With sends refused, nothing stays pending, so only the registration limit is tested. Sixty-four
// distinct names over games 0 and 1 fill window 7's allowance. A new one gets -3, but
// re-registering e0 is not counted as new and gets the refused send's -2. Registrations are
// recorded even when the send is refused, which is why freeing e1 lets "late" in for window 7. The
// event then reaches window 8 before window 7, in registration order.
TEST_F(WebForward, AWindowWithTooManyEventRegistrationsIsRefusedANewOne) {
    mediator_.accepts = false;  // nothing stays pending
    const auto registration = [](int game, const std::string& event) {
        return R"({"dest":"0","seq_num":"r","callback_func":"onRegistered","data":{"game_id":")" +
               std::to_string(game) + R"(","event_name":")" + event + R"(","event_callback":"on_)" +
               event + R"("}})";
    };
    for (std::size_t i = 0; i < window_cap; ++i) {
        page_call(7, "register_event",
                  registration(static_cast<int>(i % 2), "e" + std::to_string(i)));
    }
    lib_.take_scripts();

    page_call(7, "register_event", registration(1, "late"));
    page_call(7, "register_event", registration(0, "e0"));  // registered already: not refused
    auto scripts = lib_.take_scripts();
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_NE(scripts[0].parameter.find(R"("msg":"too many event registrations!","retCode":-3)"),
              std::string::npos);
    EXPECT_NE(scripts[1].parameter.find("plugin is not exist!"), std::string::npos);
    sys_.PluginAnswer("x", 1, R"({"action":"event","data":{"event":"late"}})", 0);
    EXPECT_TRUE(lib_.take_scripts().empty());

    // Another window has its own allowance; an unregistration makes room again.
    page_call(8, "register_event", registration(1, "late"));
    page_call(7, "unregister_event", R"({"dest":"0","data":{"game_id":"1","event_name":"e1"}})");
    page_call(7, "register_event", registration(1, "late"));
    lib_.take_scripts();
    sys_.PluginAnswer("x", 1, R"({"action":"event","data":{"event":"late"}})", 0);
    scripts = lib_.take_scripts();
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0].object_id, 8u);
    EXPECT_EQ(scripts[1].object_id, 7u);
}

// The secret appears as a cookie in the request and as a ticket in the answer, and it must not
// appear in the log in either place, while the command line itself is still logged.
TEST_F(WebForward, TicketsAndCookiesInRequestsAndAnswersAreWithheldFromTheLog) {
    const std::string secret = "SECRET-7f3a";
    trace_log().mark();
    page_call(7, "get_ticket",
              R"({"dest":"0","seq_num":"s","callback_func":"onTicket","data":{"cookie":"Cookie: )" +
                  secret + R"("}})");
    launcher_answers(R"({"action":"response","retCode":0,"data":{"ticket":")" + secret + R"("}})");
    ASSERT_EQ(lib_.take_scripts().size(), 1u);
    const std::string log = trace_log().since_mark();
    EXPECT_EQ(log.find(secret), std::string::npos) << log;
    EXPECT_NE(log.find("OnPluginCmdArrive - cmd:get_ticket, data:("), std::string::npos) << log;
}

// Nothing pending means no tick is wanted. A request is stamped on the clock of the last tick, so
// after tick(1000) it falls due near 21000. A queued destroy makes a tick due at once, at the time
// passed in.
TEST_F(WebForward, TheNextFrameIsWantedWhenTheOldestRequestExpires) {
    EXPECT_EQ(sys_.next_tick_due(1000), std::nullopt);
    sys_.tick(1000);
    page_call(7, "a", R"({"dest":"0","callback_func":"cb"})");
    const std::optional<double> due = sys_.next_tick_due(1000);
    ASSERT_TRUE(due.has_value());
    // Stamped when it arrived, on the tick's clock.
    EXPECT_NEAR(*due, 21000, 1000);
    launcher_answers("a", R"({"action":"response"})", mediator_.sent[0].param);
    EXPECT_EQ(sys_.next_tick_due(1000), std::nullopt);
    sys_.QueueDestroyWnd(4);
    EXPECT_EQ(sys_.next_tick_due(1234), 1234);
}

// A dest other than "0" goes to page plugins with the source window. The routing fields are
// stripped, leaving only the action. The plugin's immediate answer reaches the page with its
// retCode and data plus dest and seq_num; there is no src because the request had none. After
// removal, nothing handles the second call.
TEST_F(WebForward, PagePluginsGetOtherDestinationsAndMayAnswerAtOnce) {
    Page_plugin plugin(sys_);
    sys_.AddPagePlugin(&plugin);
    page_call(8, "local", R"({"dest":"2","seq_num":"q","callback_func":"onLocal"})");
    sys_.RemovePagePlugin(&plugin);
    page_call(8, "local", R"({"dest":"2","callback_func":"onLocal"})");

    ASSERT_EQ(plugin.requests.size(), 1u);
    EXPECT_EQ(plugin.requests[0].body, "{\n   \"action\" : \"request\"\n}\n");
    EXPECT_EQ(plugin.sources[0], 8u);
    EXPECT_TRUE(mediator_.sent.empty());
    const auto scripts = lib_.take_scripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].parameter,
              "{\"data\":[1],\"dest\":\"2\",\"msg\":\"\",\"retCode\":3,\"seq_num\":\"q\"}\n");
}

// Six events, two sends: only the two page-call codes coming from object 7 are handled, while
// object 0 and the other code are ignored.
TEST_F(WebForward, OnlyPageCallEventsFromAnObjectAreHandled) {
    for (const std::uint32_t code :
         {Tarnis::event_js_to_host, Tarnis::event_js_to_host_alt, std::uint32_t{0x01300117}}) {
        Page_call_event event("f", R"({"dest":"0"})", code);
        lib_.listeners[Tarnis::root_object_id].front()->OnEvent(7, &event);
        lib_.listeners[Tarnis::root_object_id].front()->OnEvent(0, &event);
    }
    EXPECT_EQ(mediator_.sent.size(), 2u);
}

}  // namespace
}  // namespace plim_test
