// The display going away under the statistics window: the private X server ends while the
// window is open. The helper must not be ended by the toolkit there and then; it ends through
// its orderly end, as on SIGTERM, with exit status 0 and its log closed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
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

class Display_loss : public testing::Test {
protected:
    static void SetUpTestSuite() { ca_ = new velk_test::Suite_test_ca; }
    static void TearDownTestSuite() { delete ca_; }

    void SetUp() override {
        ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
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

    // A match whose end opens the statistics window; then the launcher only waits for the
    // helper's end. As root, WebKit's web process sandbox cannot start; it is turned off then.
    std::unique_ptr<Child_process> play_match() {
        std::map<std::string, std::string> env = {{"DISPLAY", display_->name()},
                                                  {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}};
        if (::geteuid() == 0)
            env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1";
        return std::make_unique<Child_process>(sandbox_.launcher_options(
            {R"(send sys_key_info_set {"data":{"lumora_id":"123456789","login_type":1,)"
             R"("account_id":"sim_player","zone_id":7,"game_path":"D:\\Games\\Velk\\","game_id":1}})",
             "wait sys_plugin_ready", "sleep 1000",
             R"(send sys_game_begin {"data":{"game_start_result":0,"process_id":4242}})",
             "sleep 2200", R"(send sys_game_end {"data":{"process_id":4242}})",
             "wait open_lumora_link",
             // Never sent: the step ends when the helper closes the pipe at its end.
             "wait sys_helper_gone 120000"},
            env));
    }

    bool window_shown(std::chrono::seconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            Child_process search(
                {.argv = {"/usr/bin/xdotool", "search", "--onlyvisible", "--name", window_title},
                 .env = {{"DISPLAY", display_->name()}},
                 .working_directory = {},
                 .output_directory = tool_output_.path() / std::to_string(++tools_)});
            if (search.wait_for_exit(20s) == 0)
                return true;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }

    log_reader::Read_result helper_log() {
        for (const auto& entry : fs::directory_iterator(helper_dir_ / "log"))
            if (entry.path().filename().string().starts_with("lumora.velk_helper."))
                return log_reader::read_log_file(entry.path(), &key_);
        return {};
    }

    static velk_test::Suite_test_ca* ca_;
    // The server this test ends; a display of its own.
    std::unique_ptr<platform::testing::Xvfb_display> display_ =
        std::make_unique<platform::testing::Xvfb_display>();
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

velk_test::Suite_test_ca* Display_loss::ca_ = nullptr;

TEST_F(Display_loss, TheHelperEndsInOrderWithStatusZeroWhenTheXServerEnds) {
    const auto launcher = play_match();
    ASSERT_TRUE(window_shown(60s)) << "no statistics window appeared\n"
                                   << launcher->standard_output() << launcher->standard_error();

    display_.reset();
    // Generous: the orderly end takes a little over two seconds.
    ASSERT_TRUE(velk_test::await_output_line(*launcher, "helper exit status", 60s))
        << launcher->standard_output() << launcher->standard_error();
    EXPECT_EQ(velk_test::lines_starting_with(launcher->standard_output(), "helper exit status"),
              std::vector<std::string>{"helper exit status 0"})
        << launcher->standard_output();
    EXPECT_NE(launcher->standard_error().find("[TarnisFact] the display :"), std::string::npos)
        << launcher->standard_error();

    // The same end as on SIGTERM: the exit asked for, the components ended, the log closed.
    const log_reader::Read_result log = helper_log();
    EXPECT_TRUE(log.problems.empty()) << log.problems.front().message;
    ASSERT_FALSE(log.entries.empty());
    EXPECT_TRUE(log.entries.back().text.starts_with("log shutdown at: "))
        << log.entries.back().text;
    for (const char* line : {"[lumora_quit][step1]exit_app", "[main]shutdown"})
        EXPECT_TRUE(std::any_of(log.entries.begin(), log.entries.end(), [&](const auto& entry) {
            return entry.text.find(line) != std::string::npos;
        })) << line;
}

}  // namespace
