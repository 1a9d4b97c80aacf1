#pragma once

// What a whole-process test of the statistics window runs the helper among: a private X server
// of the test's own, the web-service simulator over TLS with an end-of-game result for the
// player, a plain-HTTP server of the statistics page, and the helper's configuration pointing
// at both. The launcher simulator then plays a match whose end opens the window.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "log_file_reader.h"
#include "logging/ec_key.h"
#include "sim_process.h"
#include "support/helper_sandbox.h"
#include "support/suite_test_ca.h"
#include "support/x_tools.h"
#include "xvfb_display.h"

namespace velk_test {

class Statistics_window_fixture : public testing::Test {
protected:
    static constexpr char window_title[] = "EOG_SUMMARIZE_WINDOW";
    // The staged page's layout: a 360x240 window; the close button at its top right and the
    // record link centred near its bottom, in window coordinates.
    static constexpr int window_width = 360, window_height = 240;
    static constexpr int close_x = 327, close_y = 28;
    static constexpr int record_x = 180, record_y = 207;
    static constexpr char record_url[] = "https://www.lumora.example/helper/velk/match-record/";

    // The CA's keys take a while to make; the suite makes them once.
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    // Starts both servers, the page server with `page_server_arguments` (the staged pages when
    // none), and points the helper at them. Fails the test when the display did not come up.
    void start_services(std::vector<std::string> page_server_arguments = {});
    // The helper logs at level 2 and seals its log for the key helper_log() reads it with.
    void write_log_config() const;
    // The entries and problems of the helper's text logs.
    log_reader::Read_result helper_log() const;

    // The launcher simulator playing `first`, then a match whose end opens the window, then
    // `then`. It and the helper it starts get `env` and the private display; as root, WebKit's
    // web process sandbox cannot start, so it is turned off then, and only then.
    std::unique_ptr<Child_process> play_match(const std::vector<std::string>& first,
                                              const std::vector<std::string>& then,
                                              std::map<std::string, std::string> env = {}) const;

    static Suite_test_ca* ca_;
    // The test's own X server, which it may end.
    std::unique_ptr<platform::testing::Xvfb_display> display_ =
        std::make_unique<platform::testing::Xvfb_display>();
    Helper_sandbox sandbox_;
    std::filesystem::path helper_dir_ = sandbox_.helper_dir();
    Temp_dir tool_output_;
    X_tools x_{display_->name(), tool_output_.path()};
    // Each server records into its folder, which outlives it.
    Temp_dir web_folder_;
    Temp_dir page_folder_;
    std::unique_ptr<web_service_sim::testing::Sim_process> web_service_;
    std::unique_ptr<web_service_sim::testing::Sim_process> page_server_;

private:
    base::Ec_key key_ = base::Ec_key::generate().value();
};

}  // namespace velk_test
