// The snapshot routes are what the uploader's tests fail and succeed against, so each answer
// on demand must come out as configured, and the upload must keep the picture it was sent.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "sim_routes.h"
#include "test_support.h"

namespace {

using namespace web_service_sim;
using namespace std::string_literals;

// The picture begins with JPEG marker bytes and contains a NUL, so a stored upload must be
// byte-exact. The s suffix keeps the NUL.
const std::string picture = "\xFF\xD8\x00 picture"s;

// The form has an app_id field, then the img file part. file_name is inserted unescaped so that
// tests can pass climbing or empty names.
Sim_request upload_request(const std::string& file_name) {
    const std::string body =
        "--B\r\n"
        "Content-Disposition: form-data; name=\"app_id\"\r\n\r\n"
        "ostrel\r\n"
        "--B\r\n"
        "Content-Disposition: form-data; name=\"img\"; filename=\"" +
        file_name +
        "\"\r\n"
        "Content-Type: image/jpeg\r\n\r\n" +
        picture + "\r\n--B--\r\n";
    // Here the boundary is sent under a capitalised Content-Type header name.
    return {
        "POST", picture_upload_path, {{"Content-Type", "multipart/form-data; boundary=B"}}, body};
}

// A POST to the record path with "{}" as the body and no headers.
Sim_request record_request() {
    return {"POST", save_battle_snapshot_path, {}, "{}"};
}

std::string file_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Snapshot_routes, upload_answers_follow_the_configuration) {
    struct Case {
        const char* name;
        Upload_answer answer;
        int status;
        const char* body;
    };
    Upload_answer failing;
    // Setting only error_code puts it in the body and drops the url.
    failing.error_code = 1010;
    Upload_answer without_url;
    without_url.omit_url = true;
    Upload_answer raw;
    // A raw body is returned verbatim with the given http_status, 502 here.
    raw.body = "{'retCode':0}";
    raw.http_status = 502;
    for (const auto& row : {
             // The expected bodies use single quotes, exactly as the routes produce them.
             Case{"default",
                  {},
                  200,
                  "{'Result':{'error_code':0},'url':'https://img.lumora.example/a.jpg'}"},
             Case{"error code", failing, 200, "{'Result':{'error_code':1010}}"},
             Case{"without url", without_url, 200, "{'Result':{'error_code':0}}"},
             Case{"raw", raw, 502, "{'retCode':0}"},
         }) {
        SCOPED_TRACE(row.name);
        Sim_config config;
        config.upload = row.answer;
        const Sim_response response = Sim_routes(config).answer(upload_request("a.jpg"));
        EXPECT_EQ(response.status, row.status);
        EXPECT_EQ(response.body, row.body);
    }
}

TEST(Snapshot_routes, upload_stores_the_picture_under_its_own_name_only) {
    platform::testing::Temp_dir folder;
    Sim_config config;
    config.upload_dir = folder.path();
    Sim_routes routes(config);

    EXPECT_EQ(routes.answer(upload_request("a.jpg")).status, 200);
    EXPECT_EQ(file_text(folder.path() / "a.jpg"), picture);
    const Sim_response climbing = routes.answer(upload_request("../../b.jpg"));
    EXPECT_EQ(climbing.body,
              "{'Result':{'error_code':0},'url':'https://img.lumora.example/b.jpg'}");
    EXPECT_EQ(file_text(folder.path() / "b.jpg"), picture);
    // Names that leave no usable last component get 400.
    for (const char* unusable : {"", "..", "x/.."}) {
        SCOPED_TRACE(unusable);
        EXPECT_EQ(routes.answer(upload_request(unusable)).status, 400);
    }
    // A body without a multipart content type gets 400.
    EXPECT_EQ(routes.answer({"POST", picture_upload_path, {}, "no form"}).status, 400);
}

// Each route counts its own failures. The first two uploads get 500 and the third gets 200. The
// record fails once, then returns the configured error_code of 200 in its body.
TEST(Snapshot_routes, the_first_requests_fail_as_asked_then_the_configured_answer_comes) {
    Sim_config config;
    config.upload.fail_first = 2;
    config.snapshot_record.fail_first = 1;
    config.snapshot_record.error_code = 200;
    Sim_routes routes(config);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(routes.answer(upload_request("a.jpg")).status, 500);
    }
    EXPECT_EQ(routes.answer(upload_request("a.jpg")).status, 200);

    EXPECT_EQ(routes.answer(record_request()).status, 500);
    const Sim_response saved = routes.answer(record_request());
    EXPECT_EQ(saved.status, 200);
    EXPECT_EQ(saved.body, R"({"result":{"error_code":200}})");
}

TEST(Snapshot_routes, record_answers_follow_the_configuration) {
    // By default the record answer is error_code 0. Setting http_status and body switches to a raw
    // answer, and a GET to the record path gets 404.
    Sim_config config;
    EXPECT_EQ(Sim_routes(config).answer(record_request()).body, R"({"result":{"error_code":0}})");
    config.snapshot_record.http_status = 503;
    config.snapshot_record.body = "down";
    const Sim_response raw = Sim_routes(config).answer(record_request());
    EXPECT_EQ(raw.status, 503);
    EXPECT_EQ(raw.body, "down");
    EXPECT_EQ(Sim_routes(config).answer({"GET", save_battle_snapshot_path, {}, {}}).status, 404);
}

// No md5_check_list, or a path to an absent file, gives 404. An existing file is served verbatim
// as application/json.
TEST(Snapshot_routes, the_check_list_is_the_given_file_or_not_found) {
    platform::testing::Temp_dir folder;
    const auto list = folder.path() / "md5_check.json";
    std::ofstream(list) << R"({"mask":"0123"})";
    const Sim_request get{"GET", md5_check_list_path, {}, {}};

    Sim_config config;
    EXPECT_EQ(Sim_routes(config).answer(get).status, 404);
    config.md5_check_list = folder.path() / "absent.json";
    EXPECT_EQ(Sim_routes(config).answer(get).status, 404);
    config.md5_check_list = list;
    const Sim_response served = Sim_routes(config).answer(get);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, R"({"mask":"0123"})");
    EXPECT_EQ(served.content_type, "application/json");
}

}  // namespace
