/*
 * Tests helper_setting, which holds two flags: a server value taken from the web service's
 * GetUserSetting answer, and a user value taken from a JSON object or from a settings file under
 * APPDATA. The table test feeds onGetConfigFromServerRsp one crafted response after another on a
 * single object, setting both values first, and checks the resulting values and the log line each
 * outcome writes. The file tests write the settings file into a temporary APPDATA. The request
 * tests start the web-service simulator with TLS from a test CA, send the real request through the
 * shared HTTP client, pump until an answer is logged, and inspect what the simulator recorded.
 */
#include "settings/helper_setting.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <fstream>

#include "http_client/http_client.h"
#include "sim_process.h"
#include "support/fake_components.h"
#include "support/test_support.h"
#include "test_support.h"

namespace omra_zast::mira_plugin {
namespace {

namespace fs = std::filesystem;
using velk_plugin_test::Log_capture;
using velk_plugin_test::pump_until;

// The capture is a function-local static, so every test shares one capture. Each test marks it and
// reads only the lines written since its mark.
Log_capture& log_capture() {
    static Log_capture capture;
    return capture;
}

struct Values {
    bool server;
    bool user;
};

bool operator==(const Values& a, const Values& b) {
    return a.server == b.server && a.user == b.user;
}

std::ostream& operator<<(std::ostream& out, const Values& values) {
    return out << "{server " << values.server << ", user " << values.user << "}";
}

// Pairs both getters so one EXPECT_EQ compares both values, and operator<< prints them when a
// check fails.
Values values_of(const helper_setting& settings) {
    return {settings.server_value(), settings.user_value()};
}

// Sets both values through the operations that the plugin uses.
void set_values(helper_setting& settings, Values values) {
    // After reset the values read {false, true}, as a fresh object does in the request tests, so a
    // false server value needs no response. A successful response with base 1 and no user member
    // sets the server value to 1 and also sets the user value to 1.
    settings.reset();
    if (values.server) {
        http_util::http_res base_on;
        base_on.http_code = 200;
        base_on.rsp_data = R"({"result":{"error_code":0},"settings":{"eog_stat":{"base":1}}})";
        settings.onGetConfigFromServerRsp(base_on);
    }
    // The user value is set last, so it overrides whatever the server response did to it.
    Json::Value user(Json::objectValue);
    user["eog_stat"] = values.user;
    settings.getConfigFromJSON(user);
}

// Deeper than the JSON reader accepts.
const std::string deeply_nested = std::string(1100, '[') + std::string(1100, ']');

// status and http_code become the transport status and the HTTP code of the response. before is
// applied with set_values and after is what must result. A null log_line skips the log check;
// otherwise the text must appear somewhere since the mark.
struct Response_case {
    const char* name;
    std::int32_t status;
    std::int32_t http_code;
    const char* body;
    Values before;
    Values after;
    const char* log_line;
};

// deeply_nested is defined earlier in this file, so it is initialized before this table stores its
// c_str(). The rows show the rules: only integers count. A boolean or fraction leaves the server
// value as it was and makes the user value 1, as does a missing user member. A null eog_stat acts
// like an empty object, while a missing eog_stat, a number or an array changes nothing.
const Response_case response_cases[] = {
    {"base only",
     0,
     200,
     R"({"result":{"error_code":0},"settings":{"eog_stat":{"base":1}}})",
     {false, false},
     {true, true},
     "onGetUserSettingRsp, eog_stat, server: 1, user: 1"},
    {"base and user off",
     0,
     200,
     R"({"result":{"error_code":0},"settings":{"eog_stat":{"base":0,"user":0}}})",
     {true, true},
     {false, false},
     "onGetUserSettingRsp, eog_stat, server: 0, user: 0"},
    {"booleans are no integers",
     0,
     200,
     R"({"result":{"error_code":0},"settings":{"eog_stat":{"base":true,"user":false}}})",
     {false, false},
     {false, true},
     "onGetUserSettingRsp, eog_stat, server: 0, user: 1"},
    {"a fraction is no integer",
     0,
     200,
     R"({"result":{"error_code":0},"settings":{"eog_stat":{"base":1.0,"user":0.0}}})",
     {true, false},
     {true, true},
     "server: 1, user: 1"},
    {"eog_stat null",
     0,
     200,
     R"({"result":{"error_code":0},"settings":{"eog_stat":null}})",
     {true, false},
     {true, true},
     "server: 1, user: 1"},
    {"eog_stat not an object",
     0,
     200,
     R"({"result":{"error_code":0},"settings":{"eog_stat":1}})",
     {true, false},
     {true, false},
     nullptr},
    {"settings without eog_stat",
     0,
     200,
     R"({"result":{"error_code":0},"settings":{}})",
     {true, false},
     {true, false},
     nullptr},
    {"settings missing",
     0,
     200,
     R"({"result":{"error_code":0}})",
     {true, false},
     {true, false},
     "onGetUserSettingRsp, return value struct is not correct"},
    {"settings an array",
     0,
     200,
     R"({"result":{"error_code":0},"settings":[]})",
     {true, false},
     {true, false},
     "onGetUserSettingRsp, return value struct is not correct"},
    {"service error",
     0,
     200,
     R"({"result":{"error_code":5},"error_code":5,"error_message":"no such user"})",
     {true, false},
     {true, false},
     "onGetUserSettingRsp, return error, error_code: 5, error_msg: no such user"},
    {"result without error code",
     0,
     200,
     R"({"result":{},"settings":{"eog_stat":{"base":0}}})",
     {true, false},
     {true, false},
     "onGetUserSettingRsp, return result error"},
    {"no result",
     0,
     200,
     R"({"settings":{"eog_stat":{"base":0}}})",
     {true, false},
     {true, false},
     "onGetUserSettingRsp, return empty"},
    {"result not an object",
     0,
     200,
     R"({"result":3})",
     {true, false},
     {true, false},
     "onGetUserSettingRsp, return result error"},
    {"root an array",
     0,
     200,
     "[1]",
     {true, false},
     {true, false},
     "onGetUserSettingRsp, return empty"},
    {"root a text", 0, 200, R"("x")", {true, false}, {true, false}, "return empty"},
    {"error members of the wrong kinds",
     0,
     200,
     R"({"result":[],"error_code":"5","error_message":{}})",
     {true, false},
     {true, false},
     "onGetUserSettingRsp, return error, error_code: -1, error_msg: "},
    {"eog_stat an array",
     0,
     200,
     R"({"result":{"error_code":0},"settings":{"eog_stat":[1]}})",
     {true, false},
     {true, false},
     nullptr},
    {"nesting beyond the parser's depth",
     0,
     200,
     deeply_nested.c_str(),
     {true, false},
     {true, false},
     "onGetConfigFromServerRsp, parse json failed"},
    {"not JSON",
     0,
     200,
     "<html>",
     {true, false},
     {true, false},
     "onGetConfigFromServerRsp, parse json failed"},
    {"HTTP 500",
     0,
     500,
     R"({"result":{"error_code":0},"settings":{"eog_stat":{"base":0}}})",
     {true, false},
     {true, false},
     "onGetConfigFromServerRsp, failed, status:0, url:https://service.test/x, http_code:500, "
     "err_msg:{\"result\""},
    {"time-out",
     3,
     0,
     "",
     {true, false},
     {true, false},
     "onGetConfigFromServerRsp, failed, status:3, url:https://service.test/x, http_code:0"},
};

// One object runs every case in order. set_values resets it before each case, so no result carries
// into the next. The URL is set so that the failure lines, which echo it, can be matched.
TEST(Helper_setting, EveryResponseCaseChangesWhatItShould) {
    helper_setting settings;
    for (const Response_case& c : response_cases) {
        set_values(settings, c.before);
        http_util::http_res response;
        response.status = c.status;
        response.http_code = c.http_code;
        response.rsp_data = c.body;
        response.url = "https://service.test/x";
        // Marking just before the call limits the log check to what this response wrote.
        log_capture().mark();
        settings.onGetConfigFromServerRsp(response);
        EXPECT_EQ(values_of(settings), c.after) << c.name;
        if (c.log_line) {
            EXPECT_NE(log_capture().since_mark().find(c.log_line), std::string::npos)
                << c.name << "\n"
                << log_capture().since_mark();
        }
    }
}

class Helper_setting_file : public testing::Test {
protected:
    // The file goes to APPDATA/varnel/velk_helper/velk_helper_setting.json, written in binary mode
    // so the text lands byte for byte.
    void write_settings_file(const std::string& text) const {
        const fs::path folder = app_data_.path() / "varnel" / "velk_helper";
        fs::create_directories(folder);
        std::ofstream(folder / "velk_helper_setting.json", std::ios::binary) << text;
    }

    velk_test::Temp_dir app_data_;
    // Declared after app_data_ because its initializer reads app_data_.path(), and members are
    // initialized in declaration order.
    platform::testing::Scoped_env app_data_env_{"APPDATA", app_data_.path().string()};
};

// Zero, false, an empty string, an empty array and null are false, while 2, 0.5, a non-empty
// string and a non-empty object are true. A file that is not a JSON object, cannot be parsed, or
// lacks eog_stat leaves the user value at the true that reset gives. The file never sets the
// server value, which stays false.
TEST_F(Helper_setting_file, TheFileSetsTheUserValueByTheTruthOfEogStat) {
    const struct {
        std::string text;
        bool user;
    } cases[] = {
        {R"({"eog_stat":0})", false},
        {R"({"eog_stat":2})", true},
        {R"({"eog_stat":false})", false},
        {R"({"eog_stat":""})", false},
        {R"({"eog_stat":"no"})", true},
        {R"({"eog_stat":[]})", false},
        {R"({"eog_stat":{"a":1}})", true},
        {R"({"eog_stat":null})", false},
        {R"({"eog_stat":0.5})", true},
        {R"({"other":0})", true},
        {"[1] // not an object", true},
        {"not JSON", true},
        {R"("eog_stat")", true},
        {"0", true},
        {"{\"eog_stat\":" + deeply_nested + "}", true},
    };
    helper_setting settings;
    for (const auto& c : cases) {
        write_settings_file(c.text);
        // Resetting before each read keeps a false user value from one case from hiding a failed
        // read in the next.
        settings.reset();
        settings.getConfigFromFile();
        EXPECT_EQ(values_of(settings), (Values{false, c.user})) << c.text;
    }
}

// The temporary APPDATA holds no settings file, so the content is logged empty, parsing fails, and
// the values from set_values stay unchanged.
TEST_F(Helper_setting_file, AnAbsentFileLogsEmptyContentAndTheParseFailure) {
    helper_setting settings;
    set_values(settings, {true, false});
    log_capture().mark();
    settings.getConfigFromFile();
    EXPECT_EQ(values_of(settings), (Values{true, false}));
    const std::string log = log_capture().since_mark();
    EXPECT_NE(log.find("getConfigFromFile, config json_str content: \n"), std::string::npos) << log;
    EXPECT_NE(log.find("getConfigFromFile, parse json failed"), std::string::npos) << log;
}

// The request against the web-service simulator, over TLS verified with the test CA.
class Helper_setting_request : public testing::Test {
protected:
    // The CA is made once per suite and held through static raw pointers, because SetUpTestSuite
    // is static. TearDownTestSuite deletes the CA before the folder that holds its files. The
    // shared HTTP client is initialized once here.
    static void SetUpTestSuite() {
        ca_folder_ = new velk_test::Temp_dir;
        ca_ = new web_service_sim::testing::Test_ca(
            web_service_sim::testing::make_test_ca(ca_folder_->path()));
        ASSERT_TRUE(http_util::get_http_client().init());
    }
    static void TearDownTestSuite() {
        delete ca_;
        delete ca_folder_;
    }

    // The bundle is set again before every test because one test replaces it with an unrelated CA,
    // and the shared client would otherwise keep that CA for later tests.
    void SetUp() override { http_util::get_http_client().set_ca_bundle(ca_->ca_certificate); }

    // Each simulator keeps its files in this test's own folder and serves TLS with the suite's CA.
    // The arguments set its answer, such as --eog-base 1.
    web_service_sim::testing::Sim_process start_simulator(std::vector<std::string> arguments = {}) {
        return web_service_sim::testing::Sim_process(
            {.folder = sim_folder_.path(), .tls = ca_, .arguments = std::move(arguments)});
    }

    // site_root is what the request sends as its Referer header, as the first request test checks.
    static Web_addresses addresses_of(const web_service_sim::testing::Sim_process& simulator) {
        return {.service_url = simulator.url(), .site_root = "https://site.test/"};
    }

    // Waits for the answer: the log line of any outcome.
    static bool await_answer() {
        // A successful answer writes an onGetUserSettingRsp line, and transport or parse failures
        // write an onGetConfigFromServerRsp line, so waiting for either covers every outcome.
        // Returns what pump_until returns when it stops.
        return pump_until([] {
            const std::string log = log_capture().since_mark();
            return log.find("onGetConfigFromServerRsp") != std::string::npos ||
                   log.find("onGetUserSettingRsp") != std::string::npos;
        });
    }

    static velk_test::Temp_dir* ca_folder_;
    static web_service_sim::testing::Test_ca* ca_;
    velk_test::Temp_dir sim_folder_;
    omra_zast::common::Component_registry registry_;
};

velk_test::Temp_dir* Helper_setting_request::ca_folder_ = nullptr;
web_service_sim::testing::Test_ca* Helper_setting_request::ca_ = nullptr;

// The fake login manager, registered as "login_mgr", supplies the Cookie header. The simulator
// answers base 1 and user 0, so the expected {true, false} differs from the defaults {false, true}
// in both values.
TEST_F(Helper_setting_request, PostsTheBodyWithTheThreeHeadersAndTakesTheAnswer) {
    velk_plugin_test::add_component<velk_plugin_test::Fake_login_mgr>(registry_, "login_mgr");
    auto simulator = start_simulator({"--eog-base", "1", "--eog-user", "0"});
    helper_setting settings(registry_);
    settings.set_web_addresses(addresses_of(simulator));
    log_capture().mark();
    settings.getConfigFromServer();
    ASSERT_TRUE(await_answer());
    EXPECT_EQ(values_of(settings), (Values{true, false})) << log_capture().since_mark();

    const auto requests = simulator.requests();
    ASSERT_EQ(requests.size(), 1u);
    const Json::Value& request = requests[0];
    EXPECT_EQ(request["method"], "POST");
    EXPECT_EQ(request["path"], "/api/v1/lumora.sarto.game.GameProfile/GetUserSetting");
    // The body is compact JSON followed by a newline, with its members in this order.
    EXPECT_EQ(request["body"],
              R"({"app_id":"mok1015","from_src":"lumora_client","keys":["eog_stat"],)"
              R"("name":"velk.json"})"
              "\n");
    // Only the three headers set by helper_setting are collected, in the order they were sent;
    // headers added by the HTTP client are ignored.
    std::vector<std::string> ours;
    for (const Json::Value& header : request["headers"]) {
        const std::string name = header[0].asString();
        if (name == "Cookie" || name == "Content-Type" || name == "Referer")
            ours.push_back(name + ":" + header[1].asString());
    }
    EXPECT_EQ(ours, (std::vector<std::string>{velk_plugin_test::Fake_login_mgr::cookie_header,
                                              "Content-Type:application/json;charset=utf-8",
                                              "Referer:https://site.test/"}));
}

// With nothing registered as "login_mgr", the body is still built and logged, then the lookup
// fails and nothing is sent.
TEST_F(Helper_setting_request, WithoutALoginManagerNothingIsSent) {
    auto simulator = start_simulator();
    helper_setting settings(registry_);
    settings.set_web_addresses(addresses_of(simulator));
    log_capture().mark();
    settings.getConfigFromServer();
    // No answer line ever comes, so the test pumps for 300 ms with a predicate that never holds,
    // giving any stray request time to arrive before the checks.
    pump_until([] { return false; }, std::chrono::milliseconds(300));
    const std::string log = log_capture().since_mark();
    EXPECT_NE(log.find("getConfigFromServer, req content: {\"app_id\""), std::string::npos) << log;
    EXPECT_NE(log.find("getConfigFromServer, query ILogin_mgr fail"), std::string::npos) << log;
    EXPECT_TRUE(simulator.requests().empty());
    EXPECT_EQ(values_of(settings), (Values{false, true}));
}

TEST_F(Helper_setting_request, AServerThatTheBundleDoesNotVouchForIsRefused) {
    velk_plugin_test::add_component<velk_plugin_test::Fake_login_mgr>(registry_, "login_mgr");
    velk_test::Temp_dir other_folder;
    const auto other_ca = web_service_sim::testing::make_test_ca(other_folder.path());
    // This replaces the suite's bundle with the certificate of another CA. Verification of the
    // simulator fails, the failure is logged as status 1024, no HTTP request reaches the
    // simulator, and the values stay at their defaults.
    http_util::get_http_client().set_ca_bundle(other_ca.ca_certificate);
    auto simulator = start_simulator();
    helper_setting settings(registry_);
    settings.set_web_addresses(addresses_of(simulator));
    log_capture().mark();
    settings.getConfigFromServer();
    ASSERT_TRUE(await_answer());
    EXPECT_NE(log_capture().since_mark().find("onGetConfigFromServerRsp, failed, status:1024"),
              std::string::npos)
        << log_capture().since_mark();
    EXPECT_TRUE(simulator.requests().empty());
    EXPECT_EQ(values_of(settings), (Values{false, true}));
}

// Empty addresses leave no service URL, so the HTTP task cannot start. The failure is logged
// during the call itself, so no pumping is needed.
TEST_F(Helper_setting_request, WithoutAnAddressTheStartFails) {
    velk_plugin_test::add_component<velk_plugin_test::Fake_login_mgr>(registry_, "login_mgr");
    helper_setting settings(registry_);
    log_capture().mark();
    settings.set_web_addresses({});
    settings.getConfigFromServer();
    EXPECT_NE(log_capture().since_mark().find("getConfigFromServer, start httptask fail"),
              std::string::npos);
}

}  // namespace
}  // namespace omra_zast::mira_plugin
