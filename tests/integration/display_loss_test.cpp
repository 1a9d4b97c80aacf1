// The display going away under the statistics window: the private X server ends while the
// window is open. The helper must not be ended by the toolkit there and then; it ends through
// its orderly end, as on SIGTERM, with exit status 0 and its log closed.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "support/statistics_window_fixture.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;

class Display_loss : public velk_test::Statistics_window_fixture {
protected:
    void SetUp() override {
        if (platform::testing::thread_sanitizer_build)
            GTEST_SKIP() << platform::testing::webkit_under_thread_sanitizer;
        ASSERT_NO_FATAL_FAILURE(start_services());
        write_log_config();
    }
};

TEST_F(Display_loss, TheHelperEndsInOrderWithStatusZeroWhenTheXServerEnds) {
    // After the match the launcher only waits for the helper's end: the step is never sent and
    // ends when the helper closes the pipe at its end.
    const auto launcher = play_match({}, {"wait sys_helper_gone 120000"});
    ASSERT_TRUE(x_.await_window(window_title, true, 60s))
        << "no statistics window appeared\n"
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
