// The answers the simulator chooses: the settings answer's shapes, canned routes before the
// built-in ones, and the generic routes' parsing of their numbers.

#include "sim_routes.h"

#include <gtest/gtest.h>

namespace {

using namespace web_service_sim;

// Builds a request with empty headers and an empty body.
Sim_request request(const char* method, const char* path) {
    return Sim_request{method, path, {}, {}};
}

TEST(Sim_routes, settings_answer_follows_the_configuration) {
    struct Case {
        const char* name;
        User_setting_answer answer;
        const char* body;
    };
    User_setting_answer base_only;
    // Setting eog_stat replaces the whole object, so only "base" appears in the answer.
    base_only.eog_stat = Json::Value(Json::objectValue);
    base_only.eog_stat["base"] = 0;
    // With error fields set, the body gains top-level error_code and error_message, and the
    // settings object is dropped.
    User_setting_answer failing;
    failing.result_error_code = 5;
    failing.error_code = 5;
    failing.error_message = "no user";
    User_setting_answer raw;
    // A raw body is sent as given, not JSON-encoded, together with the given status.
    raw.body = "not json";
    raw.http_status = 500;

    for (const auto& row :
         {Case{"default",
               {},
               R"({"result":{"error_code":0},"settings":{"eog_stat":{"base":1,"user":1}}})"},
          Case{"base only", base_only,
               R"({"result":{"error_code":0},"settings":{"eog_stat":{"base":0}}})"},
          Case{"error", failing,
               R"({"error_code":5,"error_message":"no user","result":{"error_code":5}})"},
          Case{"raw", raw, "not json"}}) {
        SCOPED_TRACE(row.name);
        Sim_config config;
        config.user_setting = row.answer;
        const Sim_response response = Sim_routes(config).answer(request("POST", user_setting_path));
        // The expected status comes from the answer's own http_status, so the default case checks
        // the default value of User_setting_answer.
        EXPECT_EQ(response.status, row.answer.http_status);
        EXPECT_EQ(response.body, row.body);
        // The content type stays application/json even for the raw body.
        EXPECT_EQ(response.content_type, "application/json");
    }
}

TEST(Sim_routes, chooses_canned_then_settings_then_generic_routes) {
    Sim_config config;
    // /status/200 would also match the generic status route, so the 201 answer shows that canned
    // routes are checked first.
    config.routes["/status/200"] = Canned_answer{
        201, std::chrono::milliseconds(5), "text/x", "c", {{"Location", "/elsewhere"}}};
    Sim_routes routes(config);

    const Sim_response canned = routes.answer(request("GET", "/status/200"));
    EXPECT_EQ(canned.status, 201);
    EXPECT_EQ(canned.body, "c");
    EXPECT_EQ(canned.delay.count(), 5);
    EXPECT_EQ(canned.headers,
              (std::vector<std::pair<std::string, std::string>>{{"Location", "/elsewhere"}}));

    struct Case {
        const char* method;
        const char* path;
        int status;
        std::string body;
    };
    // The settings path only answers POST. /status/5, /status/20x and /bytes/-1 are rejected.
    // /bytes/12 repeats the digits 0 to 9. /drip needs both numbers. A Location target is not a
    // route.
    for (const auto& row :
         {Case{"GET", user_setting_path, 404, "not found"},
          Case{"GET", "/status/503", 503, "status 503"}, Case{"GET", "/status/5", 404, "not found"},
          Case{"GET", "/status/20x", 404, "not found"},
          Case{"GET", "/bytes/12", 200, "012345678901"}, Case{"GET", "/bytes/0", 200, ""},
          Case{"GET", "/bytes/-1", 404, "not found"}, Case{"GET", "/delay/30", 200, "delayed"},
          Case{"GET", "/drip/3/10", 200, "012"}, Case{"GET", "/drip/3", 404, "not found"},
          Case{"GET", "/elsewhere", 404, "not found"}}) {
        SCOPED_TRACE(row.path);
        const Sim_response response = routes.answer(request(row.method, row.path));
        EXPECT_EQ(response.status, row.status);
        EXPECT_EQ(response.body, row.body);
    }
    // The number in /delay is the delay in milliseconds: /delay/30 gives 30.
    EXPECT_EQ(routes.answer(request("GET", "/delay/30")).delay.count(), 30);
    // The second number in /drip is the interval: /drip/3/10 gives the body "012" with a drip of
    // 10.
    EXPECT_EQ(routes.answer(request("GET", "/drip/3/10")).drip.count(), 10);

    // /echo returns the request body and takes its content type from the request's content-type
    // header, given here in lower case.
    Sim_request echo{"POST", "/echo", {{"content-type", "text/x"}}, "body"};
    const Sim_response echoed = routes.answer(echo);
    EXPECT_EQ(echoed.body, "body");
    EXPECT_EQ(echoed.content_type, "text/x");
}

}  // namespace
