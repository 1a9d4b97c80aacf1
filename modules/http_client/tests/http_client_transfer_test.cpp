// Transfers against the web-service simulator in plain-HTTP mode: outcomes and their codes,
// what goes on the wire (methods, headers, bodies, form sections), downloads, progress, and
// delivery on this thread through its message pump.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base64.h"
#include "client_test_support.h"
#include "http_client/http_client.h"
#include "platform/thread.h"
#include "sim_process.h"
#include "support/child_process.h"
#include "support/log_capture.h"

namespace {

using namespace http_client_test;
using omra_zast::http_util::get_http_client;
using web_service_sim::base64;
using web_service_sim::testing::Sim_process;
namespace fs = std::filesystem;

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Builds a string of digits that repeat from 0 to 9, for example length 12 gives "012345678901".
// The tests compare it with the /bytes and /drip answers.
std::string counting_bytes(std::size_t length) {
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i) {
        bytes += static_cast<char>('0' + i % 10);
    }
    return bytes;
}

// With no CA and no extra arguments the simulator serves plain HTTP.
class Http_client_transfer : public testing::Test {
protected:
    // The last request the simulator recorded.
    Json::Value last_request() const {
        const auto requests = sim.requests();
        // An empty record gives a null value, so a test that sent nothing fails its comparisons
        // instead of calling back() on an empty vector.
        return requests.empty() ? Json::Value() : requests.back();
    }

    velk_test::Temp_dir folder;
    Sim_process sim{{folder.path(), nullptr, {}}};
};

struct Outcome_case {
    const char* path;
    std::int32_t http_code;
    const char* body;
};

// 404 and 500 still give status 0: any answer from the server counts as a completed transfer, and
// only http_code reports it.
TEST_F(Http_client_transfer, any_answer_is_a_response_with_its_body_kept) {
    for (const auto& row : {Outcome_case{"/status/200", 200, "status 200"},
                            Outcome_case{"/status/404", 404, "status 404"},
                            Outcome_case{"/status/500", 500, "status 500"}}) {
        SCOPED_TRACE(row.path);
        const auto delivery = run_task(Http_task::create(sim.url(row.path)));
        ASSERT_TRUE(delivery);
        const http_res& res = delivery->res;
        EXPECT_EQ(res.status, 0);
        EXPECT_EQ(res.http_code, row.http_code);
        EXPECT_EQ(res.curl_code, 0);
        EXPECT_EQ(res.rsp_data, row.body);
        EXPECT_EQ(res.url, sim.url(row.path));
        EXPECT_EQ(res.task_id, delivery->task_id);
        EXPECT_TRUE(res.finished);
        EXPECT_NE(res.end_tick, 0u);
        EXPECT_LE(res.end_tick - res.start_tick, 30'000u);
        EXPECT_EQ(delivery->callback_thread, platform::current_thread_id());
        EXPECT_EQ(delivery->unhandled_messages, 0) << "the hook turns its messages to WM_NULL";
    }
}

// A task made with the default constructor does not keep the body, unlike one made by create: the
// answer is 200, yet rsp_data stays empty.
TEST_F(Http_client_transfer, body_not_kept_stays_empty) {
    auto task = std::make_unique<Http_task>();
    task->set_url(sim.url("/bytes/100"));
    const auto delivery = run_task(std::move(task));
    ASSERT_TRUE(delivery);
    EXPECT_EQ(delivery->res.http_code, 200);
    EXPECT_EQ(delivery->res.rsp_data, "");
}

// The cap is 1 MiB. A body of exactly 1048576 bytes is kept. At 1048577 bytes, a chunk comes to
// exceed the room left, so the body is emptied, the writer returns 0, and the task ends with
// status 1024.
TEST_F(Http_client_transfer, a_kept_answer_beyond_one_mebibyte_fails_its_task) {
    constexpr std::size_t cap = 1024 * 1024;
    // Captures the log written under the test folder, so the failure line can be searched for.
    const velk_test::Log_capture log(folder.path(), u"http_client_test");
    for (const std::size_t length : {cap, cap + 1, 8 * cap}) {
        SCOPED_TRACE(length);
        const std::string path = "/bytes/" + std::to_string(length);
        const auto delivery = run_task(Http_task::create(sim.url(path)));
        ASSERT_TRUE(delivery);
        const bool kept = length <= cap;
        EXPECT_EQ(delivery->res.status, kept ? 0 : 1024);
        EXPECT_EQ(delivery->res.curl_code, kept ? 0 : -23);  // libcurl's write error
        EXPECT_EQ(delivery->res.rsp_data.size(), kept ? length : 0u);
        const std::string line =
            "[http_client]answer longer than 1048576 bytes, task failed, "
            "url:" +
            sim.url(path);
        // The line must appear only for the lengths that were cut, and it prints the cap as
        // 1048576.
        EXPECT_EQ(log.text().find(line) != std::string::npos, !kept) << log.text();
    }
}

TEST_F(Http_client_transfer, failed_transfers_reach_the_callback) {
    auto slow = Http_task::create(sim.url("/delay/10000"));
    // With a time-out of 1 against /delay/10000, the task ends with status 3 and libcurl's
    // time-out code 28.
    slow->set_timeout(1);
    const auto timed_out = run_task(std::move(slow));
    ASSERT_TRUE(timed_out);
    EXPECT_EQ(timed_out->res.status, 3);
    EXPECT_EQ(timed_out->res.curl_code, 28);
    EXPECT_EQ(timed_out->res.http_code, 0);

    // A refused connection ends differently from a time-out: status 1024 and a negative curl_code
    // of -7, yet the task is still delivered as finished.
    const auto refused =
        run_task(Http_task::create("http://127.0.0.1:" + std::to_string(refused_port()) + "/"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->res.status, 1024);
    EXPECT_EQ(refused->res.curl_code, -7);
    EXPECT_EQ(refused->res.http_code, 0);
    EXPECT_TRUE(refused->res.finished);
}

// `build` makes the task for the echo URL it is given. `headers` maps each name to its single
// expected value; an empty map checks only the method and the body.
struct Wire_case {
    const char* name;
    std::function<std::unique_ptr<Http_task>(const std::string& url)> build;
    const char* method;
    std::string body;
    std::map<std::string, std::string> headers;  // name -> the only value expected
};

TEST_F(Http_client_transfer, builder_settings_reach_the_wire) {
    const std::vector<Wire_case> cases{
        {"post body",
         [](const auto& url) { return Http_task::create(url, "a=1&b=2"); },
         "POST",
         "a=1&b=2",
         {{"Content-Type", "application/x-www-form-urlencoded"}}},
        {"post chosen before the body",
         [](const auto& url) {
             auto task = Http_task::create(url);
             // The length 3 keeps the embedded NUL in the string; the echo must return all three
             // bytes.
             task->set_method(Http_task::Method::post).set_post_body(std::string("x\0y", 3));
             return task;
         },
         "POST",
         std::string("x\0y", 3),
         {}},
        {"put",
         [](const auto& url) {
             auto task = Http_task::create(url);
             task->set_method(Http_task::Method::put);
             return task;
         },
         "PUT",
         "",
         {}},
        {"delete",
         [](const auto& url) {
             auto task = Http_task::create(url);
             task->set_method(Http_task::Method::del);
             return task;
         },
         "DELETE",
         "",
         {}},
        {"patch body",
         [](const auto& url) {
             auto task = Http_task::create(url, "{}");
             task->set_method(Http_task::Method::patch);
             return task;
         },
         "PATCH",
         "{}",
         {}},
        {"user agent, gzip, basic authentication",
         [](const auto& url) {
             auto task = Http_task::create(url);
             task->set_user_agent("velk/1").accept_gzip().set_basic_auth("user", "pass");
             return task;
         },
         "GET",
         "",
         {{"User-Agent", "velk/1"},
          {"Accept-Encoding", "gzip"},
          {"Authorization", "Basic " + base64("user:pass")}}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Every case goes to /echo, where the simulator records the method, body and headers it
        // received.
        const auto delivery = run_task(row.build(sim.url("/echo")));
        ASSERT_TRUE(delivery);
        EXPECT_EQ(delivery->res.http_code, 200);
        const Json::Value request = last_request();
        EXPECT_EQ(request["method"].asString(), row.method);
        EXPECT_EQ(request["body"].asString(), row.body);
        for (const auto& [name, value] : row.headers) {
            EXPECT_EQ(header_values(request, name), std::vector<std::string>{value}) << name;
        }
    }
}

TEST_F(Http_client_transfer, each_header_operation_replaces_the_lines_before_it) {
    const std::vector<std::string> first{"Cookie: ticket=abc",
                                         "Content-Type:application/json;charset=utf-8",
                                         "Referer:https://site.example/"};
    auto in_order = Http_task::create(sim.url("/echo"), "{}");
    // The three lines must reach the wire in the order given. The Referer line has no space after
    // its colon, and its value must still come through unchanged.
    in_order->set_headers(first);
    ASSERT_TRUE(run_task(std::move(in_order)));
    auto names = header_names(last_request());
    // The lambda captures `names` by reference, so reassigning `names` at 376 changes what it
    // searches. A name that is not found gives names.size().
    const auto position = [&](const std::string& name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    EXPECT_LT(position("Cookie"), position("Content-Type"));
    EXPECT_LT(position("Content-Type"), position("Referer"));
    EXPECT_EQ(header_values(last_request(), "Referer"),
              std::vector<std::string>{"https://site.example/"});

    struct Replacement {
        const char* name;
        std::function<void(Http_task&)> second;
        std::map<std::string, std::string> expected;
    };
    // Each replacement runs after set_headers(first), and Cookie and Referer must then be gone
    // from the request.
    const Replacement replacements[] = {
        {"map",
         [](Http_task& t) {
             // X-B is given before X-A, but std::map holds its keys in ascending order; 377 checks
             // that this order reaches the wire.
             t.set_headers(std::map<std::string, std::string>{{"X-B", "2"}, {"X-A", "1"}});
         },
         {{"X-A", "1"}, {"X-B", "2"}}},
        {"one line", [](Http_task& t) { t.add_header("X-Only: yes"); }, {{"X-Only", "yes"}}},
        {"empty list", [](Http_task& t) { t.set_headers(std::vector<std::string>{}); }, {}},
    };
    for (const auto& replacement : replacements) {
        SCOPED_TRACE(replacement.name);
        auto task = Http_task::create(sim.url("/echo"));
        task->set_headers(first);
        replacement.second(*task);
        ASSERT_TRUE(run_task(std::move(task)));
        const Json::Value request = last_request();
        for (const char* gone : {"Cookie", "Referer"}) {
            EXPECT_TRUE(header_values(request, gone).empty()) << gone;
        }
        for (const auto& [name, value] : replacement.expected) {
            EXPECT_EQ(header_values(request, name), std::vector<std::string>{value}) << name;
        }
        // Only the "map" case expects X-A, so only that case checks the order.
        if (replacement.expected.count("X-A") != 0) {
            names = header_names(request);
            EXPECT_LT(position("X-A"), position("X-B")) << "map lines go in ascending order";
        }
    }
}

TEST_F(Http_client_transfer, form_sections_go_in_order_and_file_data_byte_for_byte) {
    // The data holds a NUL, a CRLF and "--". The explicit length 14 keeps the bytes after the NUL,
    // and the multipart body must carry every byte unchanged.
    const std::string image("\xFF\xD8\x00\x01jpeg\r\n--\xFF\xD9", 14);
    // The std::map puts "bid" before "zone", and both come before the sections added later, which
    // gives the order checked at 402.
    auto task = Http_task::create(sim.url("/echo"),
                                  std::map<std::string, std::string>{{"zone", "7"}, {"bid", ""}});
    task->add_file_section("file", "shot 1.jpg", image.data(), image.size(), "image/jpeg")
        .add_section("after", "last")
        .set_method(Http_task::Method::post)
        .set_headers(std::vector<std::string>{"Content-Type:multipart/form-data"});
    const auto delivery = run_task(std::move(task));
    ASSERT_TRUE(delivery);
    EXPECT_EQ(delivery->res.http_code, 200);

    const Json::Value request = last_request();
    EXPECT_EQ(request["method"].asString(), "POST");
    const auto content_type = header_values(request, "Content-Type");
    ASSERT_EQ(content_type.size(), 1u);
    // rfind with position 0 tests whether the string starts with the prefix.
    EXPECT_EQ(content_type[0].rfind("multipart/form-data; boundary=", 0), 0u) << content_type[0];

    const Json::Value& sections = request["sections"];
    ASSERT_EQ(sections.size(), 4u);
    const char* names[] = {"bid", "zone", "file", "after"};
    for (Json::ArrayIndex i = 0; i < sections.size(); ++i) {
        EXPECT_EQ(sections[i]["name"].asString(), names[i]);
    }
    // A key with an empty value is still sent as a section. Plain sections have no filename and an
    // empty content_type.
    EXPECT_EQ(sections[0]["data"].asString(), "");
    EXPECT_EQ(sections[1]["data"].asString(), "7");
    EXPECT_FALSE(sections[1].isMember("filename"));
    EXPECT_EQ(sections[1]["content_type"].asString(), "");
    EXPECT_EQ(sections[2]["filename"].asString(), "shot 1.jpg");
    EXPECT_EQ(sections[2]["content_type"].asString(), "image/jpeg");
    // The file data is compared as base64 because the bytes are not text.
    EXPECT_EQ(sections[2]["data_base64"].asString(), base64(image));
    EXPECT_EQ(sections[3]["data"].asString(), "last");
}

TEST_F(Http_client_transfer, download_replaces_the_target_unless_nothing_arrived) {
    struct Download_case {
        const char* path;
        std::string target_after;
        bool temp_left;
    };
    // 5000 bytes replace the target. An empty answer leaves the old content and also leaves the
    // ".dat" file behind. A 404 still replaces the target, with its error body.
    for (const auto& row : {Download_case{"/bytes/5000", counting_bytes(5000), false},
                            Download_case{"/bytes/0", "old content", true},
                            Download_case{"/status/404", "status 404", false}}) {
        SCOPED_TRACE(row.path);
        const fs::path target = folder.path() / "download.bin";
        // ".dat" is appended to the whole name, which gives "download.bin.dat".
        fs::path temp = target;
        temp += ".dat";
        // The temporary file is removed first, so one left by an earlier row cannot pass this
        // row's check.
        fs::remove(temp);
        // The target is reset to "old content" for each row, so each row can see whether the
        // download replaced it.
        std::ofstream(target, std::ios::binary) << "old content";

        auto task = std::make_unique<Http_task>();
        task->set_url(sim.url(row.path)).download_to_file(target);
        const auto delivery = run_task(std::move(task));
        ASSERT_TRUE(delivery);
        EXPECT_EQ(delivery->res.status, 0);
        // A download keeps nothing in rsp_data.
        EXPECT_EQ(delivery->res.rsp_data, "");
        EXPECT_EQ(read_file(target), row.target_after);
        EXPECT_EQ(fs::exists(temp), row.temp_left);
    }
}

TEST_F(Http_client_transfer, progress_arrives_on_this_thread_at_most_every_half_second) {
    constexpr std::uint32_t length = 100'000;
    struct Notification {
        std::uint32_t task_id, received, total;
        platform::Thread_id thread;
    };
    std::vector<Notification> notifications;
    auto task = Http_task::create(sim.url("/drip/" + std::to_string(length) + "/2000"));
    // The callback writes into a local vector that it captures by reference; 468 checks that it
    // ran on this thread.
    task->set_progress_callback([&](std::uint32_t id, std::uint32_t received, std::uint32_t total) {
        notifications.push_back({id, received, total, platform::current_thread_id()});
    });
    const auto started = std::chrono::steady_clock::now();
    const auto delivery = run_task(std::move(task));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(delivery);
    EXPECT_EQ(delivery->res.rsp_data, counting_bytes(length));

    ASSERT_FALSE(notifications.empty());
    // The count is bounded by the elapsed time. For example, 2.3 s elapsed gives 2.3 s / 500 ms =
    // 4 by integer division, plus 1, so at most 5 notifications.
    EXPECT_LE(notifications.size(), static_cast<std::size_t>(elapsed / 500ms) + 1);
    std::uint32_t previous = 0;
    for (const auto& notification : notifications) {
        EXPECT_EQ(notification.task_id, static_cast<std::uint32_t>(delivery->task_id));
        EXPECT_EQ(notification.total, length);
        // The received count must never go down from one notification to the next, and it must
        // never pass the total.
        EXPECT_GE(notification.received, previous);
        EXPECT_LE(notification.received, length);
        EXPECT_EQ(notification.thread, platform::current_thread_id());
        previous = notification.received;
    }
}

}  // namespace
