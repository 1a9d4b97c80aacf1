// The end-of-game statistics window in a real browser engine, on a private X server: a match
// with the switch on opens the window at the bottom-right corner of the work area, its page
// shows the match, the record link asks the launcher for the match record, and the close
// button closes the window. The page comes from the web-service simulator, as in the demo.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "log_file_reader.h"
#include "logging/ec_key.h"
#include "sim_process.h"
#include "support/helper_sandbox.h"
#include "support/suite_test_ca.h"
#include "xvfb_display.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velk_test::Child_process;

constexpr char window_title[] = "EOG_SUMMARIZE_WINDOW";
// The page's layout: a 360x240 window; the close button at its top right and the record link
// centred near its bottom, in window coordinates.
constexpr int window_width = 360;
constexpr int window_height = 240;
constexpr int close_x = 327, close_y = 28;
constexpr int record_x = 180, record_y = 207;
// A taskbar of 40 pixels at the bottom of the 1280x800 screen.
constexpr char work_area[] = "0, 0, 1280, 760";
constexpr int work_area_right = 1280, work_area_bottom = 760;
constexpr char record_url[] = "https://www.lumora.example/helper/velk/match-record/";

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

class Eog_window : public testing::Test {
protected:
    static void SetUpTestSuite() {
        display_ = new platform::testing::Xvfb_display;
        ca_ = new velk_test::Suite_test_ca;
    }
    static void TearDownTestSuite() {
        delete ca_;
        delete display_;
    }

    void SetUp() override {
        ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
        ASSERT_TRUE(run_x_tool({"/usr/bin/xprop", "-root", "-format", "_NET_WORKAREA", "32c",
                                "-set", "_NET_WORKAREA", work_area}));
        web_service_ = std::make_unique<web_service_sim::testing::Sim_process>(
            web_service_sim::testing::Sim_process::Options{
                .folder = web_folder_.path(),
                .tls = ca_->get(),
                .arguments = {"--eog-base", "1", "--eog-user", "1"}});
        page_server_ = std::make_unique<web_service_sim::testing::Sim_process>(
            web_service_sim::testing::Sim_process::Options{
                .folder = page_folder_.path(),
                .arguments = {"--pages", (helper_dir_ / "assets/pages").string()}});
        std::ofstream(helper_dir_ / "velk_helper.ini")
            << "[web]\nservice_url=" << web_service_->url()
            << "\nsite_url=https://www.lumora.example/\n[tls]\nca_bundle="
            << ca_->get()->ca_certificate.string() << "\n";
        std::ofstream(helper_dir_ / "tarnis.ini", std::ios::app)
            << "\n[ui]\npage_base_url=" << page_server_->url("/") << "\n";
        std::ofstream(helper_dir_ / "brask.cfg")
            << "[log]\nlevel=2\npeer_key0=" << base::to_hex(key_.public_bytes().value()) << "\n";
    }

    // The helper under the launcher simulator, shown on the private display. As root, WebKit's
    // web process sandbox cannot start; it is turned off then, and only then.
    std::unique_ptr<Child_process> play_match() {
        std::map<std::string, std::string> env = {{"DISPLAY", display_->name()},
                                                  {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}};
        if (::geteuid() == 0)
            env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1";
        return std::make_unique<Child_process>(sandbox_.launcher_options(
            {"wait sys_standby",
             R"(send sys_key_info_set {"data":{"lumora_id":"123456789","login_type":1,)"
             R"("account_id":"sim_player","zone_id":7,"game_path":"D:\\Games\\Velk\\","game_id":1}})",
             "wait sys_plugin_ready", "sleep 1000",
             R"(send sys_game_begin {"data":{"game_start_result":0,"process_id":4242}})",
             "sleep 2200", R"(send sys_game_end {"data":{"process_id":4242}})",
             "wait open_lumora_link",
             // The record link clicked by the test.
             "wait open_lumora_link 60000", "sleep 1500", "send sys_zast_exits"},
            env));
    }

    std::optional<std::string> run_x_tool(const std::vector<std::string>& argv) {
        Child_process tool({.argv = argv,
                            .env = {{"DISPLAY", display_->name()}},
                            .working_directory = {},
                            .output_directory = tool_output_.path() / std::to_string(++tools_)});
        if (tool.wait_for_exit(20s) != 0)
            return std::nullopt;
        return tool.standard_output();
    }

    // The statistics window's place while it is mapped; nothing while it is not.
    std::optional<Geometry> visible_window() {
        const auto shell = run_x_tool({"/usr/bin/xdotool", "search", "--onlyvisible", "--name",
                                       window_title, "getwindowgeometry", "--shell"});
        if (!shell)
            return std::nullopt;
        std::map<std::string, int> values;
        std::istringstream lines(*shell);
        for (std::string line; std::getline(lines, line);)
            if (const auto equals = line.find('='); equals != std::string::npos)
                values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
        if (!values.contains("WIDTH"))
            return std::nullopt;
        return Geometry{values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
    }

    std::optional<Geometry> await_window(bool visible, std::chrono::seconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            auto window = visible_window();
            if (window.has_value() == visible)
                return window ? window : Geometry{};
            std::this_thread::sleep_for(200ms);
        }
        return std::nullopt;
    }

    bool click(const Geometry& window, int x, int y) {
        return run_x_tool({"/usr/bin/xdotool", "mousemove", std::to_string(window.x + x),
                           std::to_string(window.y + y), "click", "1"})
            .has_value();
    }

    // Mean brightness of a part of the screen, 0 to 1.
    std::optional<double> brightness(const fs::path& screenshot, const Geometry& part) {
        const auto mean =
            run_x_tool({"/usr/bin/convert", screenshot.string(), "-crop",
                        std::to_string(part.width) + "x" + std::to_string(part.height) + "+" +
                            std::to_string(part.x) + "+" + std::to_string(part.y),
                        "-format", "%[fx:mean]", "info:"});
        return mean ? std::optional<double>(std::stod(*mean)) : std::nullopt;
    }

    std::string helper_log() {
        std::string text;
        for (const auto& entry : fs::directory_iterator(helper_dir_ / "log"))
            if (entry.path().filename().string().starts_with("lumora.velk_helper."))
                for (const auto& line : log_reader::read_log_file(entry.path(), &key_).entries)
                    text += line.text + "\n";
        return text;
    }

    static platform::testing::Xvfb_display* display_;
    static velk_test::Suite_test_ca* ca_;
    velk_test::Helper_sandbox sandbox_;
    fs::path helper_dir_ = sandbox_.helper_dir();
    velk_test::Temp_dir web_folder_;
    velk_test::Temp_dir page_folder_;
    velk_test::Temp_dir tool_output_;
    int tools_ = 0;
    base::Ec_key key_ = base::Ec_key::generate().value();
    std::unique_ptr<web_service_sim::testing::Sim_process> web_service_;
    std::unique_ptr<web_service_sim::testing::Sim_process> page_server_;
};

platform::testing::Xvfb_display* Eog_window::display_ = nullptr;
velk_test::Suite_test_ca* Eog_window::ca_ = nullptr;

TEST_F(Eog_window, OpensAtTheWorkAreasCornerShowsTheMatchLinksTheRecordAndCloses) {
    const auto launcher = play_match();

    const auto window = await_window(true, 60s);
    ASSERT_TRUE(window) << "no statistics window appeared\n"
                        << launcher->standard_output() << launcher->standard_error();
    EXPECT_EQ(window->width, window_width);
    EXPECT_EQ(window->height, window_height);
    EXPECT_EQ(window->x + window->width, work_area_right);
    EXPECT_EQ(window->y + window->height, work_area_bottom);

    // The page has drawn itself in the window; the rest of the screen stays black.
    std::this_thread::sleep_for(1s);
    const fs::path screenshot = fs::path(VELK_TEST_OUTPUT_DIR) / "eog_window.png";
    ASSERT_TRUE(run_x_tool({"/usr/bin/import", "-window", "root", screenshot.string()}));
    EXPECT_GT(brightness(screenshot, *window).value_or(0), 0.05) << screenshot;
    EXPECT_LT(brightness(screenshot, {0, 0, 800, 400}).value_or(1), 0.01) << screenshot;

    ASSERT_TRUE(click(*window, record_x, record_y));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (launcher->standard_output().find(record_url) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    EXPECT_NE(launcher->standard_output().find(
                  std::string(R"(body={"id":2001918,"type":"jump_url","url":")") + record_url),
              std::string::npos)
        << launcher->standard_output();

    ASSERT_TRUE(click(*window, close_x, close_y));
    EXPECT_TRUE(await_window(false, 30s)) << "the close button left the window open";

    ASSERT_EQ(launcher->wait_for_exit(30s), 0)
        << launcher->standard_output() << launcher->standard_error();
    const std::string log = helper_log();
    for (const char* line :
         {"[eog_stat] show view", "[eog_stat] OnJumpRecord, url: ", "[eog_stat] OnCloseView",
          "[eog_stat] OnWebLog, log content: [eog_page] shown, duration: 00:0"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find("OnWebLog, log content: [eog_page] Cookie"), std::string::npos);
}

}  // namespace
