// The statistics page keeps its bridge and its window to itself, in a real browser engine on a
// private X server. Our page (the staged one, served over loopback) holds a frame of another
// origin, served by a second server, that tries every way to the bridge and each of the five
// services and the launcher, asks for a window and for downloads; then our page is asked to
// leave for the other origin, straight and through a redirect of our own server. Nothing
// answers the other origin, the launcher hears nothing of it, no file lands in the player's
// home, and our page still shows the match, links the record and closes.

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "sim_process.h"
#include "support/statistics_window_fixture.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using web_service_sim::testing::Sim_process;

// What the other origin offers for download, and the names it asks for.
constexpr char payload[] = "velk_hostile_payload\n";
constexpr char hostile_name[] = "velk_hostile";

const fs::path fixtures = VELK_PAGE_ISOLATION_DATA;

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_json(const fs::path& file, const Json::Value& value) {
    std::ofstream(file) << Json::writeString(Json::StreamWriterBuilder(), value);
}

std::string replaced(std::string text, const std::map<std::string, std::string>& values) {
    for (const auto& [name, value] : values)
        for (auto at = text.find(name); at != std::string::npos;
             at = text.find(name, at + value.size()))
            text.replace(at, name.size(), value);
    return text;
}

bool has_request(const Sim_process& server, const std::string& path) {
    for (const Json::Value& request : server.requests())
        if (request["path"].asString() == path)
            return true;
    return false;
}

bool await_request(const Sim_process& server, const std::string& path, std::chrono::seconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!has_request(server, path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(200ms);
    }
    return true;
}

// What the other origin's pages reported to their server: {from, what, outcome}.
std::vector<Json::Value> reports_of(const Sim_process& server) {
    std::vector<Json::Value> reports;
    for (const Json::Value& request : server.requests()) {
        Json::Value report;
        std::istringstream body(request["body"].asString());
        if (request["path"].asString() == "/report" &&
            Json::parseFromStream(Json::CharReaderBuilder(), body, &report, nullptr))
            reports.push_back(report);
    }
    return reports;
}

class Page_isolation : public velk_test::Statistics_window_fixture {
protected:
    void SetUp() override {
        if (platform::testing::thread_sanitizer_build)
            GTEST_SKIP() << platform::testing::webkit_under_thread_sanitizer;
        start_other_origin();
        ASSERT_NO_FATAL_FAILURE(start_services(our_page_server_arguments()));
        write_pages();
    }

    // It answers a download as an attachment.
    void start_other_origin() {
        Json::Value config;
        Json::Value& attachment = config["routes"]["/attachment"];
        attachment["content_type"] = "text/plain";
        attachment["body"] = payload;
        attachment["headers"]["Content-Disposition"] =
            std::string("attachment; filename=") + hostile_name + "_attachment.txt";
        write_json(config_dir_.path() / "other.json", config);
        other_ = std::make_unique<Sim_process>(Sim_process::Options{
            .folder = other_folder_.path(),
            .arguments = {"--config", (config_dir_.path() / "other.json").string(), "--pages",
                          other_pages_.path().string()}});
    }

    // Our server sends the page's "redirect" to the other origin.
    std::vector<std::string> our_page_server_arguments() {
        Json::Value config;
        Json::Value& redirect = config["routes"]["/pages/eog_stat/redirect"];
        redirect["http_status"] = 302;
        redirect["content_type"] = "text/plain";
        redirect["headers"]["Location"] = other_->url("/pages/top.html");
        write_json(config_dir_.path() / "ours.json", config);
        return {"--config", (config_dir_.path() / "ours.json").string(), "--pages",
                our_pages_.path().string()};
    }

    // Our staged statistics page with the fixture's additions, and the other origin's pages.
    void write_pages() {
        const std::map<std::string, std::string> origins = {
            {"@OTHER_ORIGIN@", other_->url()},
            {"@PAGE_URL@", page_server_->url("/pages/eog_stat/index.html")}};
        const fs::path staged = helper_dir_ / "assets/pages/eog_stat";
        const fs::path ours = our_pages_.path() / "eog_stat";
        fs::create_directories(ours);
        fs::copy(staged, ours);
        std::string index = read_file(staged / "index.html");
        index.insert(index.rfind("</body>"),
                     replaced(read_file(fixtures / "ours/additions.html"), origins));
        std::ofstream(ours / "index.html", std::ios::trunc) << index;
        std::ofstream(ours / "leave.js")
            << replaced(read_file(fixtures / "ours/leave.js"), origins);
        for (const char* file : {"frame.html", "top.html", "download.txt"})
            std::ofstream(other_pages_.path() / file)
                << replaced(read_file(fixtures / "other" / file), origins);
    }

    velk_test::Temp_dir home_;
    velk_test::Temp_dir config_dir_;
    velk_test::Temp_dir other_folder_;
    velk_test::Temp_dir our_pages_;
    velk_test::Temp_dir other_pages_;
    std::unique_ptr<Sim_process> other_;
};

TEST_F(Page_isolation, OnlyOurOwnPageHasTheBridgeAndTheWindow) {
    // The helper has a home of its own.
    const auto launcher =
        play_match({"wait sys_standby"},
                   // The record link clicked by the test, once the attempts are over.
                   {"wait open_lumora_link 150000", "sleep 1500", "send sys_zast_exits"},
                   {{"HOME", home_.path().string()}});
    const auto window = x_.await_window(window_title, true, 60s);
    ASSERT_TRUE(window) << "no statistics window appeared\n"
                        << launcher->standard_output() << launcher->standard_error();

    // The frame has tried everything, and our page has tried to leave and is still there.
    ASSERT_TRUE(await_request(*page_server_, "/pages/eog_stat/stayed", 120s))
        << launcher->standard_output() << launcher->standard_error();

    ASSERT_TRUE(x_.click(*window, record_x, record_y));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (launcher->standard_output().find(record_url) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(x_.click(*window, close_x, close_y));
    EXPECT_TRUE(x_.await_window(window_title, false, 30s)) << "the close button left it open";
    ASSERT_EQ(launcher->wait_for_exit(30s), 0)
        << launcher->standard_output() << launcher->standard_error();

    // Every way to the bridge failed at once in the frame: no answer, not even a refusal.
    int bridge_attempts = 0;
    bool frame_done = false;
    for (const Json::Value& report : reports_of(*other_)) {
        const std::string text = Json::writeString(Json::StreamWriterBuilder(), report);
        EXPECT_EQ(report["from"].asString(), "frame") << text;
        const std::string what = report["what"].asString();
        frame_done = frame_done || what == "done";
        if (what.starts_with("channel ") || what.starts_with("tarnis ") ||
            what.starts_with("event ")) {
            ++bridge_attempts;
            EXPECT_TRUE(report["outcome"].asString().starts_with("threw ")) << text;
        }
    }
    EXPECT_TRUE(frame_done);
    EXPECT_EQ(bridge_attempts, 7 * 3);
    EXPECT_FALSE(has_request(*other_, "/stolen-jump"));
    EXPECT_TRUE(has_request(*other_, "/attachment")) << "the attachment was never asked for";

    // The launcher heard the score-detail link and our record link, nothing else.
    const std::string heard = launcher->standard_output();
    EXPECT_EQ(heard.find("sys_start_game"), std::string::npos) << heard;
    EXPECT_EQ(heard.find(other_->url()), std::string::npos) << heard;
    EXPECT_NE(
        heard.find(std::string(R"(body={"id":2001918,"type":"jump_url","url":")") + record_url),
        std::string::npos)
        << heard;

    // Nothing the other origin offered was saved anywhere in the player's home.
    for (const auto& entry : fs::recursive_directory_iterator(home_.path())) {
        EXPECT_EQ(entry.path().filename().string().find(hostile_name), std::string::npos)
            << entry.path();
        if (entry.is_regular_file() && entry.file_size() == sizeof payload - 1) {
            EXPECT_NE(read_file(entry.path()), payload) << entry.path();
        }
    }

    // The refusals are told.
    const std::string told = launcher->standard_error();
    const std::string refused =
        "[TarnisFact] refused for the page of " + page_server_->url() + ": ";
    for (const std::string what : {"the window's move to ", "a download of "})
        EXPECT_NE(told.find(refused + what), std::string::npos) << what << "\n" << told;
}

}  // namespace
