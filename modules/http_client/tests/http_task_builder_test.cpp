// Building a task: the creators' refusals, each builder's rejected arguments, the rule that
// the first error stays, and start_task's refusal of a task that carries one.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "http_client/http_client.h"
#include "http_client/http_task.h"

namespace {

using omra_zast::http_util::get_http_client;
using omra_zast::http_util::Http_task;

using Sections = std::map<std::string, std::string>;

// No test here starts a valid task, so the address only needs to be well formed.
constexpr char url[] = "http://127.0.0.1:9/";

// An empty URL, an empty body or an empty section map gives nullptr, not a task that carries an
// error.
TEST(Http_task_create, refuses_empty_arguments) {
    EXPECT_EQ(Http_task::create(""), nullptr);
    EXPECT_EQ(Http_task::create("", "body"), nullptr);
    EXPECT_EQ(Http_task::create(url, ""), nullptr);
    EXPECT_EQ(Http_task::create("", Sections{{"key", "value"}}), nullptr);
    EXPECT_EQ(Http_task::create(url, Sections{}), nullptr);

    // A task that was created successfully starts with status 0, keeps its URL and is not
    // finished.
    const std::unique_ptr<Http_task> tasks[] = {Http_task::create(url),
                                                Http_task::create(url, "body"),
                                                Http_task::create(url, Sections{{"key", "value"}})};
    for (const auto& task : tasks) {
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(task->result().status, 0);
        EXPECT_EQ(task->result().url, url);
        EXPECT_FALSE(task->result().finished);
    }
}

struct Rejection {
    const char* name;
    std::function<void(Http_task&)> build;
    std::int32_t status;
};

// Argument errors give status 5. A download folder that does not exist gives 4 instead, which
// shows the folder is checked when download_to_file is called.
const Rejection rejections[] = {
    {"empty url", [](Http_task& t) { t.set_url(""); }, 5},
    {"negative time-out", [](Http_task& t) { t.set_timeout(-1); }, 5},
    {"empty post body", [](Http_task& t) { t.set_post_body(""); }, 5},
    {"empty header line", [](Http_task& t) { t.add_header(""); }, 5},
    {"empty section key", [](Http_task& t) { t.add_section("", "value"); }, 5},
    {"no sections", [](Http_task& t) { t.add_sections({}); }, 5},
    {"file without field",
     [](Http_task& t) { t.add_file_section("", "a.jpg", "x", 1, "image/jpeg"); }, 5},
    {"file without name", [](Http_task& t) { t.add_file_section("f", "", "x", 1, "image/jpeg"); },
     5},
    {"file without data",
     [](Http_task& t) { t.add_file_section("f", "a.jpg", nullptr, 1, "image/jpeg"); }, 5},
    {"file of no bytes",
     [](Http_task& t) { t.add_file_section("f", "a.jpg", "x", 0, "image/jpeg"); }, 5},
    {"file without type", [](Http_task& t) { t.add_file_section("f", "a.jpg", "x", 1, ""); }, 5},
    {"empty callback", [](Http_task& t) { t.set_callback({}); }, 5},
    {"empty progress callback", [](Http_task& t) { t.set_progress_callback({}); }, 5},
    {"empty download path", [](Http_task& t) { t.download_to_file(""); }, 5},
    {"download folder missing", [](Http_task& t) { t.download_to_file("/nonexistent-velk/x.bin"); },
     4},
};

TEST(Http_task_builder, rejects_bad_arguments_and_keeps_the_first_error) {
    for (const auto& rejection : rejections) {
        SCOPED_TRACE(rejection.name);
        auto task = Http_task::create(url);
        rejection.build(*task);
        // The first bad call sets the status.
        EXPECT_EQ(task->result().status, rejection.status);

        // Later errors, and later valid operations, change nothing.
        task->set_url("").download_to_file("/nonexistent-velk/y.bin").set_timeout(-5);
        // A valid set_url after an error is ignored as well: the URL stays the one the task was
        // created with.
        task->set_url("http://127.0.0.1:10/other");
        EXPECT_EQ(task->result().status, rejection.status);
        EXPECT_EQ(task->result().url, url);
    }
}

// These values are accepted without error: a zero time-out, an empty section value, an empty
// header list, a method value outside the named ones, an empty user agent and empty credentials.
TEST(Http_task_builder, accepts_edge_values) {
    auto task = Http_task::create(url);
    task->set_timeout(0)
        .add_section("key", "")
        .set_headers(std::vector<std::string>{})
        .set_method(static_cast<Http_task::Method>(9))
        .set_user_agent("")
        .set_basic_auth("", "");
    EXPECT_EQ(task->result().status, 0);
}

TEST(Http_client_start, refuses_a_task_with_an_error_without_its_callback) {
    // The first row gives status 5 and the last gives 4, so both error codes pass through
    // start_task.
    for (const auto& rejection : {rejections[0], rejections[std::size(rejections) - 1]}) {
        SCOPED_TRACE(rejection.name);
        // The callback holds a copy of `witness`. A use_count of 1 afterwards shows that the
        // refused task and its callback were destroyed.
        auto witness = std::make_shared<int>();
        auto task = Http_task::create(url);
        task->set_callback([witness](const auto&) { FAIL() << "callback of a refused task"; });
        rejection.build(*task);

        std::int32_t error = -1;
        // A refused start returns id 0, writes the task's status into `error`, and empties the
        // caller's pointer.
        EXPECT_EQ(get_http_client().start_task(task, &error), 0);
        EXPECT_EQ(error, rejection.status);
        EXPECT_EQ(task, nullptr);
        EXPECT_EQ(witness.use_count(), 1) << "the task and its callback are destroyed";
    }
}

TEST(Http_client_start, a_missing_task_is_no_error) {
    std::unique_ptr<Http_task> none;
    std::int32_t error = -1;
    // A null task is not an error: the function returns 0, sets `error` to 0, and also works
    // without an error pointer.
    EXPECT_EQ(get_http_client().start_task(none, &error), 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(get_http_client().start_task(none), 0);
}

}  // namespace
