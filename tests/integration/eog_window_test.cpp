// The end-of-game statistics window in a real browser engine, on a private X server: a match
// with the switch on opens the window at the bottom-right corner of the work area, its page
// shows the match, the record link asks the launcher for the match record, and the close
// button closes the window; a screenshot the game announced during the match shows in it as a
// thumbnail. The page comes from the web-service simulator, as in the demo.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "support/statistics_window_fixture.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velk_test::Window_geometry;

// A taskbar of 40 pixels at the bottom of the 1280x800 screen.
constexpr char work_area[] = "0, 0, 1280, 760";
constexpr int work_area_right = 1280, work_area_bottom = 760;

class Eog_window : public velk_test::Statistics_window_fixture {
protected:
    void SetUp() override {
        if (platform::testing::thread_sanitizer_build)
            GTEST_SKIP() << platform::testing::webkit_under_thread_sanitizer;
        ASSERT_NO_FATAL_FAILURE(start_services());
        ASSERT_TRUE(x_.run({"/usr/bin/xprop", "-root", "-format", "_NET_WORKAREA", "32c", "-set",
                            "_NET_WORKAREA", work_area}));
        write_log_config();
    }

    // Mean brightness of a part of the screen, 0 to 1.
    std::optional<double> brightness(const fs::path& screenshot, const Window_geometry& part) {
        const auto mean = x_.run({"/usr/bin/convert", screenshot.string(), "-crop",
                                  std::to_string(part.width) + "x" + std::to_string(part.height) +
                                      "+" + std::to_string(part.x) + "+" + std::to_string(part.y),
                                  "-format", "%[fx:mean]", "info:"});
        return mean ? std::optional<double>(std::stod(*mean)) : std::nullopt;
    }

    // The helper's log while it runs, once it has a line with `text`; empty when it has none
    // within `timeout`.
    std::string await_log_line(const std::string& text, std::chrono::seconds timeout) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            std::string log = helper_log_text();
            if (log.find(text) != std::string::npos)
                return log;
            if (std::chrono::steady_clock::now() > deadline)
                return {};
            std::this_thread::sleep_for(200ms);
        }
    }

    std::string helper_log_text() const {
        std::string text;
        for (const auto& line : helper_log().entries)
            text += line.text + "\n";
        return text;
    }
};

TEST_F(Eog_window, OpensAtTheWorkAreasCornerShowsTheMatchLinksTheRecordAndCloses) {
    const auto launcher =
        play_match({"wait sys_standby"},
                   // The record link clicked by the test.
                   {"wait open_lumora_link 60000", "sleep 1500", "send sys_zast_exits"});

    const auto window = x_.await_window(window_title, true, 60s);
    ASSERT_TRUE(window) << "no statistics window appeared\n"
                        << launcher->standard_output() << launcher->standard_error();
    EXPECT_EQ(window->width, window_width);
    EXPECT_EQ(window->height, window_height);
    EXPECT_EQ(window->x + window->width, work_area_right);
    EXPECT_EQ(window->y + window->height, work_area_bottom);

    // The page has drawn itself in the window; the rest of the screen stays black.
    std::this_thread::sleep_for(1s);
    const fs::path screenshot = fs::path(VELK_TEST_OUTPUT_DIR) / "eog_window.png";
    ASSERT_TRUE(x_.run({"/usr/bin/import", "-window", "root", screenshot.string()}));
    EXPECT_GT(brightness(screenshot, *window).value_or(0), 0.05) << screenshot;
    EXPECT_LT(brightness(screenshot, {0, 0, 800, 400}).value_or(1), 0.01) << screenshot;

    ASSERT_TRUE(x_.click(*window, record_x, record_y));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (launcher->standard_output().find(record_url) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    EXPECT_NE(launcher->standard_output().find(
                  std::string(R"(body={"id":2001918,"type":"jump_url","url":")") + record_url),
              std::string::npos)
        << launcher->standard_output();

    ASSERT_TRUE(x_.click(*window, close_x, close_y));
    EXPECT_TRUE(x_.await_window(window_title, false, 30s))
        << "the close button left the window open";

    ASSERT_EQ(launcher->wait_for_exit(30s), 0)
        << launcher->standard_output() << launcher->standard_error();
    const std::string log = helper_log_text();
    for (const char* line :
         {"[eog_stat] show view", "[eog_stat] OnJumpRecord, url: ", "[eog_stat] OnCloseView",
          "[eog_stat] OnWebLog, log content: [eog_page] shown, duration: 00:0"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find("OnWebLog, log content: [eog_page] Cookie"), std::string::npos);
}

// The thumbnail comes from the helper's image server on loopback: the page's origin guard lets
// the image in, and the page reports it loaded.
TEST_F(Eog_window, ShowsTheMatchsScreenshotAsAThumbnailFromTheImageServer) {
    const auto launcher = play_match(
        {"wait sys_standby"}, {"wait open_lumora_link 60000", "sleep 500", "send sys_zast_exits"});
    ASSERT_TRUE(velk_test::await_output_line(*launcher, "send sys_game_begin", 60s))
        << launcher->standard_output() << launcher->standard_error();
    velk_test::Temp_dir images;
    velk_test::Child_process game(sandbox_.game_options(
        {"snapshot 3 classic ember_valley arin Triple kill"}, images.path(), "game_sim"));

    const auto window = x_.await_window(window_title, true, 60s);
    ASSERT_TRUE(window) << "no statistics window appeared\n" << launcher->standard_output();
    const std::string log =
        await_log_line("[eog_page] pictures: 1 listed, 1 loaded", std::chrono::seconds(45));
    EXPECT_FALSE(log.empty()) << "no thumbnail loaded\n" << helper_log_text();
    const fs::path screenshot = fs::path(VELK_TEST_OUTPUT_DIR) / "eog_window_thumbnail.png";
    x_.run({"/usr/bin/import", "-window", "root", screenshot.string()});

    ASSERT_TRUE(x_.click(*window, record_x, record_y)) << "the link stays where it was";
    ASSERT_EQ(launcher->wait_for_exit(30s), 0)
        << launcher->standard_output() << launcher->standard_error();
    EXPECT_EQ(game.wait_for_exit(30s), 0) << game.standard_output();
}

}  // namespace
