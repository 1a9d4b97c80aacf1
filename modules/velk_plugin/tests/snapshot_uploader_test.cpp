/*
 * Tests snapshot_uploader against a web-service simulator process reached over TLS. Each test
 * starts a simulator whose flags shape its answers, builds an uploader on the fixture's component
 * registry, adds records whose pictures are written to temporary files, and drives it with step
 * calls spaced three seconds apart. Results are read from two places: the shared log capture,
 * counted from the latest mark, and the requests the simulator recorded, filtered by path. The
 * suite makes one test CA and initializes the shared HTTP client once, while each test resets the
 * CA bundle and registers a fake login manager before marking the log.
 */
#include "upload/snapshot_uploader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "http_client/http_client.h"
#include "sim_process.h"
#include "support/fake_components.h"
#include "support/test_support.h"
#include "test_support.h"

namespace omra_zast::mira_plugin {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using velk_plugin_test::Log_capture;
using velk_plugin_test::pump_until;
using web_service_sim::testing::Sim_process;

// The two endpoints the tests filter the simulator's requests by: the picture upload, and the
// record request sent once a picture is stored.
constexpr char upload_path[] = "/api/v1/lumora.platform.game.Picture/Upload";
constexpr char record_path[] = "/api/v1/lumora.sarto.game.BattleSnapshot/SaveBattleSnapshot";
// Log fragments the tests count: answered_upload appears once for every upload answer of any kind,
// while record_saved and record_given_up are the two final outcomes of a record request.
constexpr char answered_upload[] = "on_upload_snapshot_res, upload file to KXS, response:";
constexpr char record_saved[] = "on_save_snapshot_info_res, success, error_code:";
constexpr char record_given_up[] = "save_snapshot_msg, retry more than 3 times, need not retry";
constexpr char invalid_task[] =
    "on_upload_snapshot_res, upload file to KXS failed, invalid taskId: -1";

// A JPEG's first and last bytes around text, and the MD5 of these bytes.
const std::string picture = "\xFF\xD8\xFF\xE0 snapshot \x00\x01\xFF\xD9"s;
// The uploader checks the record's md5 against the file, so snapshot() always setting this value
// is what makes the default record pass and the "another MD5" case fail.
constexpr char picture_md5[] = "34e19e9b93dcd7682a6282bbee9ad4fb";

// One capture for the whole test binary, made on first use; mark() sets where since_mark() starts,
// so each test and each loop case marks before acting.
Log_capture& log_capture() {
    static Log_capture capture;
    return capture;
}

// The search resumes one character past each match's start, so overlapping matches count too:
// "aaa" holds "aa" twice.
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Only text logged after the latest mark counts, which keeps one case's lines out of the next
// case's counts.
std::size_t logged(const std::string& line) {
    return count_of(log_capture().since_mark(), line);
}

// Returns pump_until's result; callers assert on it, so a line that never reaches the count fails
// the test instead of hanging it.
bool await_logged(const std::string& line, std::size_t count = 1) {
    return pump_until([&] { return logged(line) >= count; });
}

// Waits until the record request has ended either way, so no answer is still on its way when the
// next case or test begins.
bool await_record_outcome() {
    return pump_until([] { return logged(record_saved) + logged(record_given_up) > 0; });
}

// Keeps the order requests() gives; each match is moved out of that list, which is bound here by
// non-const reference.
std::vector<Json::Value> requests_to(const Sim_process& simulator, const std::string& path) {
    std::vector<Json::Value> found;
    for (Json::Value& request : simulator.requests()) {
        if (request["path"] == path)
            found.push_back(std::move(request));
    }
    return found;
}

// The headers that the request set itself, as "name:value", in wire order.
std::vector<std::string> own_headers(const Json::Value& request) {
    std::vector<std::string> lines;
    // Each header is a [name, value] pair; only these four are kept, so headers added by the HTTP
    // client itself do not enter the comparisons.
    for (const Json::Value& header : request["headers"]) {
        const std::string name = header[0].asString();
        if (name == "Cookie" || name == "krpc-caller" || name == "Referer" ||
            name == "Content-Type")
            lines.push_back(name + ":" + header[1].asString());
    }
    return lines;
}

// A missing file gives an empty string, so a failed store shows up as a mismatch rather than an
// exception.
std::string file_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every uploader here talks to the web-service simulator over TLS verified with a test CA.
class Snapshot_uploader_test : public testing::Test {
protected:
    // Runs once for the suite; ca_ must outlive every simulator, since each one's TLS options
    // point at it.
    static void SetUpTestSuite() {
        ca_folder_ = new velk_test::Temp_dir;
        ca_ = new web_service_sim::testing::Test_ca(
            web_service_sim::testing::make_test_ca(ca_folder_->path()));
        // An ASSERT here stops the suite's setup if the shared client cannot start.
        ASSERT_TRUE(http_util::get_http_client().init());
    }
    static void TearDownTestSuite() {
        // Deleted in reverse order of creation, the CA before the folder holding its files.
        delete ca_;
        delete ca_folder_;
    }

    void SetUp() override {
        // Reset for every test because one test installs another CA's bundle on the same shared
        // client.
        http_util::get_http_client().set_ca_bundle(ca_->ca_certificate);
        // Registered under "login_mgr"; tests that build their own empty registry show what the
        // uploader does without it.
        velk_plugin_test::add_component<velk_plugin_test::Fake_login_mgr>(registry_, "login_mgr");
        log_capture().mark();
    }

    // A fresh simulator that keeps the uploaded pictures in its own folder.
    std::unique_ptr<Sim_process> start_simulator(std::vector<std::string> arguments = {}) {
        // The folders are kept in the fixture so they outlive the simulators; sim_folders_.back()
        // is the latest simulator's folder, where the format test reads the stored picture.
        sim_folders_.push_back(std::make_unique<velk_test::Temp_dir>());
        const fs::path& folder = sim_folders_.back()->path();
        fs::create_directory(folder / "pictures");
        // The upload directory flag goes ahead of the case's own flags.
        arguments.insert(arguments.begin(), {"--upload-dir", (folder / "pictures").string()});
        return std::make_unique<Sim_process>(
            Sim_process::Options{.folder = folder, .tls = ca_, .arguments = std::move(arguments)});
    }

    // A step three seconds after the last, as the plugin's tick gives them.
    void step(snapshot_uploader& uploader) {
        // now_ starts at 0, so the first step comes at 3000 and each later one 3000 after it.
        now_ += 3000;
        uploader.step(now_);
    }

    std::shared_ptr<snapshot_uploader> make_uploader(const Sim_process& simulator) {
        return std::make_shared<snapshot_uploader>(
            registry_,
            Web_addresses{.service_url = simulator.url(), .site_root = "https://site.test/"});
    }

    // A snapshot of kill count 4 written to its own file.
    snapshot_upload_data snapshot(const std::string& file_name,
                                  const std::string& bytes = picture) {
        // The file gets the given bytes, but md5 is always picture_md5, so other bytes make the
        // record fail its MD5 check.
        const fs::path file = pictures_.path() / file_name;
        std::ofstream(file, std::ios::binary) << bytes;
        snapshot_upload_data record;
        record.file_name = file_name;
        record.snapshot_path = file.u16string();
        record.md5 = picture_md5;
        record.caption = u"三杀";
        record.hero_code = "107";
        record.mode_code = "2";
        record.map_code = "5";
        record.type = 4;
        return record;
    }

    static velk_test::Temp_dir* ca_folder_;
    static web_service_sim::testing::Test_ca* ca_;
    std::vector<std::unique_ptr<velk_test::Temp_dir>> sim_folders_;
    velk_test::Temp_dir pictures_;
    common::Component_registry registry_;
    double now_ = 0;
};

velk_test::Temp_dir* Snapshot_uploader_test::ca_folder_ = nullptr;
web_service_sim::testing::Test_ca* Snapshot_uploader_test::ca_ = nullptr;

// Each case changes one thing in a fresh record, and in every case one step must take the record
// off the queue whether it is uploaded or dropped. Kill counts 3 to 6 and up to three retries
// pass; the MD5 and the file itself must also match.
TEST_F(Snapshot_uploader_test, TheStepUploadsOnlyRecordsThatPassItsChecks) {
    struct Case {
        const char* name;
        void (*change)(snapshot_upload_data&, const fs::path& file);
        bool uploaded;
    };
    const Case cases[] = {
        {"kill count 3", [](auto& r, auto&) { r.type = 3; }, true},
        {"kill count 6", [](auto& r, auto&) { r.type = 6; }, true},
        {"retried three times", [](auto& r, auto&) { r.retry_count = 3; }, true},
        {"kill count 2", [](auto& r, auto&) { r.type = 2; }, false},
        {"kill count 7", [](auto& r, auto&) { r.type = 7; }, false},
        {"retried four times", [](auto& r, auto&) { r.retry_count = 4; }, false},
        {"another MD5", [](auto& r, auto&) { r.md5 = "00000000000000000000000000000000"; }, false},
        {"no MD5", [](auto& r, auto&) { r.md5.clear(); }, false},
        {"file altered", [](auto&, auto& f) { std::ofstream(f, std::ios::app) << "x"; }, false},
        {"file gone", [](auto&, auto& f) { fs::remove(f); }, false},
    };
    auto simulator = start_simulator();
    auto uploader = make_uploader(*simulator);
    std::vector<std::string> expected_types;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        snapshot_upload_data record = snapshot(std::string(c.name) + ".jpg");
        // The change receives the file path so the file cases can append to or remove the picture
        // after snapshot() wrote it.
        c.change(record, fs::path(record.snapshot_path));
        const std::string type = std::to_string(record.type);
        log_capture().mark();
        uploader->add(std::move(record));
        step(*uploader);
        EXPECT_EQ(uploader->queued(), 0u);
        EXPECT_EQ(logged("upload_snapshot, ready to upload"), c.uploaded ? 1u : 0u);
        if (c.uploaded) {
            expected_types.push_back(type);
            // Awaiting the record outcome before the next case keeps each case's requests complete
            // and in order on the simulator.
            ASSERT_TRUE(await_record_outcome());
        }
    }
    // One worker runs the transfers in start order, so a dropped record's request would have
    // come before the last awaited one.
    std::vector<std::string> types;
    // The third multipart section carries the type, so the list of types shows which records were
    // uploaded and in which order.
    for (const Json::Value& request : requests_to(*simulator, upload_path))
        types.push_back(request["sections"][2]["data"].asString());
    EXPECT_EQ(types, expected_types);
}

TEST_F(Snapshot_uploader_test, AnIllegalPathIsLoggedAndNotUploaded) {
    const fs::path previous = fs::current_path();
    // The relative path "ab" names a file that exists in the current directory, so its rejection
    // does not come from a missing file; the directory is restored before any check can fail.
    fs::current_path(pictures_.path());
    std::ofstream("ab", std::ios::binary) << picture;
    auto simulator = start_simulator();
    auto uploader = make_uploader(*simulator);
    snapshot_upload_data record = snapshot("shot.jpg");
    record.snapshot_path = u"ab";
    uploader->add(record);
    step(*uploader);
    fs::current_path(previous);
    EXPECT_EQ(logged("upload_snapshot, snapshot path is empty or snapshot is illegal"), 1u)
        << log_capture().since_mark();
    EXPECT_EQ(uploader->queued(), 0u);
}

// Each case starts its own simulator with flags that shape the upload answer: a picture url leads
// to a record request and an empty queue, while any other answer leaves the record queued for
// retry and sends no record request.
TEST_F(Snapshot_uploader_test, EachUploadAnswerIsStoredOrRetried) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* log_line;
        bool retried;
    };
    const Case cases[] = {
        {"single quotes",
         {},
         "save_snapshot_msg, ready to save_snapshot_msg, pic:shot.jpg, "
         "url:https://img.lumora.example/shot.jpg, retry times: 0",
         false},
        {"double quotes",
         {"--upload-body", R"({"Result":{"error_code":0},"url":"https://img.test/d.jpg"})"},
         "url:https://img.test/d.jpg",
         false},
        {"retCode for a missing result",
         {"--upload-body", "{'Result':{'error_code':-1},'retCode':0,'url':'https://img.test/r'}"},
         "url:https://img.test/r, retry times: 0",
         false},
        {"retCode 0 without url",
         {"--upload-body", "{'Result':{'error_code':-1},'retCode':0}"},
         "on_upload_snapshot_res, pic url is null",
         true},
        {"stored without url",
         {"--upload-omit-url"},
         "on_upload_snapshot_res, pic url is null",
         true},
        {"code 1010", {"--upload-error-code", "1010"}, invalid_task, true},
        {"another code", {"--upload-error-code", "5"}, "'error_code':5}}", true},
        {"no code at all", {"--upload-body", "{'url':'https://img.test/n'}"}, "img.test/n", true},
        {"not JSON",
         {"--upload-fail-first", "1"},
         "on_upload_snapshot_res, response json parse error",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto simulator = start_simulator(c.arguments);
        auto uploader = make_uploader(*simulator);
        log_capture().mark();
        uploader->add(snapshot("shot.jpg"));
        step(*uploader);
        // Waiting for the answer line first makes the later counts final for this case.
        ASSERT_TRUE(await_logged(answered_upload));
        EXPECT_EQ(logged(c.log_line), 1u) << log_capture().since_mark();
        EXPECT_EQ(uploader->queued(), c.retried ? 1u : 0u);
        EXPECT_EQ(logged("save_snapshot_msg, ready"), c.retried ? 0u : 1u);
        if (!c.retried) {
            ASSERT_TRUE(await_record_outcome());
        }
    }
}

TEST_F(Snapshot_uploader_test, FourFailedUploadsAreFourRequestsOneAStepThenSilence) {
    // The simulator fails its first 100 uploads, so every attempt fails: one step sends one
    // request, with retry times going 0 to 3.
    auto simulator = start_simulator({"--upload-fail-first", "100"});
    auto uploader = make_uploader(*simulator);
    uploader->add(snapshot("shot.jpg"));
    for (std::size_t upload = 1; upload <= 4; ++upload) {
        SCOPED_TRACE(upload);
        step(*uploader);
        const std::string ready =
            "ready to upload shot.jpg, retry times: " + std::to_string(upload - 1);
        EXPECT_EQ(logged(ready), 1u);
        // The count grows with the loop, so each pass waits for its own answer rather than an
        // earlier one.
        ASSERT_TRUE(await_logged(answered_upload, upload));
        EXPECT_EQ(requests_to(*simulator, upload_path).size(), upload);
        EXPECT_EQ(uploader->queued(), 1u);
    }
    // The fifth step drops the record without a request, and the sixth shows that nothing starts
    // again.
    step(*uploader);
    EXPECT_EQ(uploader->queued(), 0u);
    step(*uploader);
    EXPECT_EQ(logged("upload_snapshot, ready to upload"), 4u);
    EXPECT_EQ(requests_to(*simulator, upload_path).size(), 4u);
    EXPECT_TRUE(requests_to(*simulator, record_path).empty());
}

// Each case shapes the record answer; a failing record request is sent three times in all and then
// given up, and any success ends it early, as the twice-failing case does on its third request.
TEST_F(Snapshot_uploader_test, EachRecordAnswerEndsInSuccessOrThreeAttempts) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::size_t requests;
        const char* log_line;
        std::size_t times;
        bool saved;
    };
    const Case cases[] = {
        {"HTTP 500 three times",
         {"--snapshot-fail-first", "3"},
         3,
         "on_save_snapshot_info_res, failed, status:0, http_code:500",
         3,
         false},
        {"HTTP 500 twice", {"--snapshot-fail-first", "2"}, 3, "success, error_code:0", 1, true},
        {"code 200", {"--snapshot-error-code", "200"}, 1, "success, error_code:200", 1, true},
        {"code 7",
         {"--snapshot-error-code", "7"},
         3,
         "on_save_snapshot_info_res, server return error, error_code:7",
         3,
         false},
        {"HTTP 404", {"--snapshot-status", "404"}, 3, "status:0, http_code:404", 3, false},
        {"not JSON",
         {"--snapshot-body", "<html>"},
         3,
         "on_save_snapshot_info_res, parse json failed",
         3,
         false},
        {"no result",
         {"--snapshot-body", R"({"error_code":0})"},
         3,
         "on_save_snapshot_info_res, invalid result field",
         3,
         false},
        {"result not an object",
         {"--snapshot-body", R"({"result":0})"},
         3,
         "on_save_snapshot_info_res, invalid result field",
         3,
         false},
        {"result without code",
         {"--snapshot-body", R"({"result":{}})"},
         3,
         "fail need to retry, error_code:102, retry times: 3",
         1,
         false},
        {"code as text",
         {"--snapshot-body", R"({"result":{"error_code":"0"}})"},
         3,
         "fail need to retry, error_code:102",
         3,
         false},
        {"code a fraction",
         {"--snapshot-body", R"({"result":{"error_code":0.5}})"},
         3,
         "on_save_snapshot_info_res, invalid result field, error_code is not an integer",
         3,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto simulator = start_simulator(c.arguments);
        auto uploader = make_uploader(*simulator);
        log_capture().mark();
        uploader->add(snapshot("shot.jpg"));
        // Only this one step is taken, so the record request's retries run without further steps.
        step(*uploader);
        ASSERT_TRUE(await_record_outcome()) << log_capture().since_mark();
        EXPECT_EQ(requests_to(*simulator, record_path).size(), c.requests);
        EXPECT_EQ(logged(c.log_line), c.times) << log_capture().since_mark();
        EXPECT_EQ(logged(record_saved), c.saved ? 1u : 0u);
        EXPECT_EQ(logged(record_given_up), c.saved ? 0u : 1u);
        EXPECT_EQ(uploader->queued(), 0u);
    }
}

TEST_F(Snapshot_uploader_test, BothRequestsGoOutAsTheServiceExpectsThem) {
    auto simulator = start_simulator();
    auto uploader = make_uploader(*simulator);
    uploader->add(snapshot("shot.jpg"));
    // The console is captured before the step, so the echoed text covers both requests and their
    // answers.
    velk_plugin_test::capture_console();
    step(*uploader);
    const bool saved = await_logged(record_saved);
    const std::string echoed = velk_plugin_test::captured_console();
    ASSERT_TRUE(saved) << log_capture().since_mark();

    const auto uploads = requests_to(*simulator, upload_path);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0]["method"], "POST");
    const Json::Value& sections = uploads[0]["sections"];
    // Three text sections come first, then the picture as a file section.
    ASSERT_EQ(sections.size(), 4u);
    const std::pair<const char*, const char*> texts[] = {
        {"app_id", "ostrel"}, {"md5", picture_md5}, {"type", "4"}};
    for (Json::ArrayIndex i = 0; i < 3; ++i) {
        EXPECT_EQ(sections[i]["name"], texts[i].first);
        EXPECT_EQ(sections[i]["data"], texts[i].second);
        EXPECT_FALSE(sections[i].isMember("filename"));
    }
    EXPECT_EQ(sections[3]["name"], "img");
    EXPECT_EQ(sections[3]["filename"], "shot.jpg");
    EXPECT_EQ(sections[3]["content_type"], "image/jpeg");
    // The simulator stored the picture bytes exactly as they were read from the file.
    EXPECT_EQ(file_text(sim_folders_.back()->path() / "pictures" / "shot.jpg"), picture);
    const std::vector<std::string> upload_headers = own_headers(uploads[0]);
    ASSERT_EQ(upload_headers.size(), 4u);
    EXPECT_EQ(std::vector(upload_headers.begin(), upload_headers.begin() + 3),
              (std::vector<std::string>{velk_plugin_test::Fake_login_mgr::cookie_header,
                                        "krpc-caller:lumora.sarto.client.Ostrel",
                                        "Referer:https://site.test/"}));
    // Only the prefix of the multipart Content-Type is compared, leaving the boundary value open.
    EXPECT_TRUE(upload_headers[3].starts_with("Content-Type:multipart/form-data; boundary="))
        << upload_headers[3];

    const auto records = requests_to(*simulator, record_path);
    ASSERT_EQ(records.size(), 1u);
    // exdata is JSON text carried inside the JSON body and ends in its own newline; battle_id is
    // empty and game_time 0 because the record sets neither.
    const std::string body =
        R"({"game_id":2001715,"snapshot":{"battle_id":"",)"
        R"("exdata":"{\"game_time\":0,\"game_type\":\"2\",\"hero_id\":\"107\",\"map_id\":\"5\"}\n",)"
        R"("file_url":"https://img.lumora.example/shot.jpg","type":4}})"
        "\n";
    EXPECT_EQ(records[0]["method"], "POST");
    EXPECT_EQ(records[0]["body"], body);
    EXPECT_EQ(own_headers(records[0]),
              (std::vector<std::string>{velk_plugin_test::Fake_login_mgr::cookie_header,
                                        "krpc-caller:lumora.sarto.client.Ostrel",
                                        "Referer:https://site.test/",
                                        "Content-Type:application/json;charset=utf-8"}));

    const std::string picture_url = "https://img.lumora.example/shot.jpg";
    // The echo runs in order: the raw upload answer, the stored url, the record body sent, the
    // record answer, then the success line with its code.
    EXPECT_EQ(echoed, R"({"Result":{"error_code":0},"url":")" + picture_url + "\"}\n" +
                          "上传成功，url：" + picture_url + "\n" + "提交截图信息：" + body + "\n" +
                          R"(请求结果：{"result":{"error_code":0}})" + "\n" +
                          "请求成功，错误代码：0\n");
    EXPECT_EQ(echoed.find("TICKET-1"), std::string::npos);
}

// A service slower than the steps: each upload waits for its own answer before the next one
// starts, and both snapshots are stored and recorded once.
TEST_F(Snapshot_uploader_test, OneUploadAtATimeEachAnsweredForItself) {
    // The answer takes 400 ms while the steps are called back to back, so the second step falls
    // while the first upload is still unanswered and must not start the second one.
    auto simulator = start_simulator({"--upload-delay-ms", "400"});
    auto uploader = make_uploader(*simulator);
    uploader->add(snapshot("first.jpg"));
    uploader->add(snapshot("second.jpg"));
    step(*uploader);
    step(*uploader);
    EXPECT_EQ(logged("upload_snapshot, ready to upload"), 1u);
    EXPECT_EQ(uploader->queued(), 1u);
    ASSERT_TRUE(await_logged(record_saved));
    // Only after the first record is saved does a step start the second upload.
    step(*uploader);
    EXPECT_EQ(logged("ready to upload second.jpg, retry times: 0"), 1u);
    ASSERT_TRUE(await_logged(record_saved, 2));
    EXPECT_EQ(logged(invalid_task), 0u);
    EXPECT_EQ(requests_to(*simulator, upload_path).size(), 2u);
    EXPECT_EQ(requests_to(*simulator, record_path).size(), 2u);
    EXPECT_FALSE(uploader->has_work());
}

// An answer that does not come in time counts as failed; when it comes after all, it is
// dropped rather than taken for the upload that started meanwhile.
TEST_F(Snapshot_uploader_test, AnUploadUnansweredForTooLongIsRetriedAndItsLateAnswerDropped) {
    auto simulator = start_simulator({"--upload-delay-ms", "600"});
    auto uploader = make_uploader(*simulator);
    uploader->add(snapshot("first.jpg"));
    uploader->add(snapshot("second.jpg"));
    // Explicit times place the steps on either side of answer_wait_ms: one millisecond short of it
    // the upload is still awaited, and at exactly it the upload counts as failed and the next one
    // starts in the same step.
    uploader->step(1000);
    uploader->step(1000 + snapshot_uploader::answer_wait_ms - 1);
    EXPECT_EQ(logged("upload_snapshot, ready to upload"), 1u);
    uploader->step(1000 + snapshot_uploader::answer_wait_ms);
    EXPECT_EQ(logged("upload_snapshot, no answer for first.jpg within 30 s, counted as failed"),
              1u);
    EXPECT_EQ(logged("ready to upload second.jpg, retry times: 0"), 1u);

    // Two answers arrive: the late one for first.jpg is logged with task id -1 and dropped, and
    // the one for second.jpg is stored.
    ASSERT_TRUE(await_logged(answered_upload, 2));
    EXPECT_EQ(logged(invalid_task), 1u);
    ASSERT_TRUE(await_logged(record_saved));
    // No record request names first.jpg, which shows its late answer was not taken for the other
    // upload.
    EXPECT_EQ(logged("pic:first.jpg"), 0u);
    ASSERT_EQ(uploader->queued(), 1u);
    // A later step sends first.jpg again as its first retry, and it is then recorded.
    uploader->step(40000);
    EXPECT_EQ(logged("ready to upload first.jpg, retry times: 1"), 1u);
    ASSERT_TRUE(await_logged(record_saved, 2));
}

TEST_F(Snapshot_uploader_test, TheWaitingSnapshotsAreBoundedAndTheOldestGoFirst) {
    common::Component_registry without_login;
    // The address is unreachable and the registry empty; the test looks only at the queue, so no
    // request needs to get through.
    auto uploader = std::make_shared<snapshot_uploader>(
        without_login,
        Web_addresses{.service_url = "https://127.0.0.1:9", .site_root = "https://s/"});
    const std::size_t bound = snapshot_uploader::most_waiting;
    // Adding most_waiting + 1 records drops shot_1, the oldest, so the next step starts shot_2.
    for (std::size_t shot = 1; shot <= bound + 1; ++shot)
        uploader->add(snapshot("shot_" + std::to_string(shot) + ".jpg"));
    EXPECT_EQ(uploader->queued(), bound);
    EXPECT_EQ(
        logged("upload_snapshot, queue full (16), dropped the oldest: shot_1.jpg, 1 dropped in "
               "all"),
        1u)
        << log_capture().since_mark();
    step(*uploader);
    EXPECT_EQ(logged("ready to upload shot_2.jpg"), 1u);
}

// Without a login manager the record is still taken and logged as ready, but no request is made
// and the record is not kept for retry.
TEST_F(Snapshot_uploader_test, WithoutALoginManagerNothingIsSentNorKept) {
    common::Component_registry without_login;
    auto simulator = start_simulator();
    auto uploader = std::make_shared<snapshot_uploader>(
        without_login, Web_addresses{.service_url = simulator->url(), .site_root = "https://s/"});
    uploader->add(snapshot("shot.jpg"));
    step(*uploader);
    EXPECT_EQ(logged("ready to upload shot.jpg"), 1u);
    EXPECT_EQ(logged("UploadSnapShot"), 0u);
    EXPECT_EQ(uploader->queued(), 0u);
    EXPECT_TRUE(simulator->requests().empty());
}

TEST_F(Snapshot_uploader_test, AServerThatTheBundleDoesNotVouchForIsRetriedLater) {
    velk_test::Temp_dir other_folder;
    const auto other_ca = web_service_sim::testing::make_test_ca(other_folder.path());
    // The client now trusts only another CA, so the handshake fails before the simulator records
    // any request; the failure comes back as an upload answer with code 1024 and the record stays
    // queued.
    http_util::get_http_client().set_ca_bundle(other_ca.ca_certificate);
    auto simulator = start_simulator();
    auto uploader = make_uploader(*simulator);
    uploader->add(snapshot("shot.jpg"));
    step(*uploader);
    ASSERT_TRUE(await_logged(answered_upload));
    EXPECT_EQ(logged("error_code:1024"), 1u) << log_capture().since_mark();
    EXPECT_EQ(uploader->queued(), 1u);
    EXPECT_TRUE(simulator->requests().empty());
}

// The uploader is shut down and released while its upload is still unanswered; that answer must
// not be logged or acted on.
TEST_F(Snapshot_uploader_test, AnAnswerAfterTheUploadersEndIsDropped) {
    auto slow = start_simulator({"--upload-delay-ms", "300"});
    auto uploader = make_uploader(*slow);
    uploader->add(snapshot("gone.jpg"));
    step(*uploader);
    uploader->UnInit();
    uploader.reset();

    // The transfers run in start order, so this answer comes after the dropped one.
    auto simulator = start_simulator();
    auto next = make_uploader(*simulator);
    next->add(snapshot("next.jpg"));
    step(*next);
    ASSERT_TRUE(await_logged(answered_upload));
    EXPECT_EQ(logged(answered_upload), 1u);
    EXPECT_EQ(logged("pic:next.jpg"), 1u);
    // The slow simulator did receive the dropped upload, so the answer was sent and then ignored.
    EXPECT_EQ(slow->requests().size(), 1u);
}

// UnInit drops both queued records before any step, and a step afterwards logs nothing about
// snapshots.
TEST_F(Snapshot_uploader_test, UnInitEmptiesTheQueue) {
    auto simulator = start_simulator();
    auto uploader = make_uploader(*simulator);
    uploader->add(snapshot("a.jpg"));
    uploader->add(snapshot("b.jpg"));
    uploader->UnInit();
    EXPECT_EQ(uploader->queued(), 0u);
    step(*uploader);
    EXPECT_EQ(logged("upload_snapshot"), 0u);
}

}  // namespace
}  // namespace omra_zast::mira_plugin
