/*
 * Checks how scenario lines become steps. Send options are read only right after the command, and
 * the remaining text is the body. Wait defaults to 5000 ms, and blank and '#' lines give no step.
 * Unreadable lines throw std::invalid_argument, which parse_script prefixes with the line number.
 */
#include "scenario.h"

#include <gtest/gtest.h>

#include <sstream>

namespace launcher_sim {
namespace {

using std::chrono::milliseconds;

TEST(Scenario, SendTakesOptionsRightAfterTheCommandAndTheRestAsBody) {
    const auto step =
        parse_step(R"(  send sys_game_end reply param=9 msg_id=42 {"data": {"a": "b c"}}  )");
    ASSERT_TRUE(step);
    const auto& send = std::get<Send_step>(*step);
    EXPECT_EQ(send.cmd, "sys_game_end");
    EXPECT_TRUE(send.need_reply);
    EXPECT_EQ(send.param, 9u);
    EXPECT_EQ(send.msg_id, 42u);
    EXPECT_EQ(send.body, R"({"data": {"a": "b c"}})");

    const auto bare_step = parse_step("send sys_zast_exits");
    ASSERT_TRUE(bare_step);
    const auto& bare = std::get<Send_step>(*bare_step);
    EXPECT_FALSE(bare.need_reply);
    EXPECT_FALSE(bare.msg_id);
    EXPECT_EQ(bare.body, "");
    // Once the body has begun, option words are body text.
    EXPECT_EQ(std::get<Send_step>(*parse_step("send x text reply")).body, "text reply");
}

TEST(Scenario, ReadsTheOtherSteps) {
    EXPECT_EQ(std::get<Wait_step>(*parse_step("wait sys_standby")).timeout, milliseconds(5000));
    EXPECT_EQ(std::get<Wait_step>(*parse_step("wait sys_standby 250")).timeout, milliseconds(250));
    EXPECT_EQ(std::get<Sleep_step>(*parse_step("sleep 30")).duration, milliseconds(30));
    EXPECT_TRUE(std::holds_alternative<Break_step>(*parse_step("break")));
    EXPECT_FALSE(std::get<Exit_step>(*parse_step("exit")).abrupt);
    EXPECT_TRUE(std::get<Exit_step>(*parse_step("exit kill")).abrupt);
    EXPECT_FALSE(parse_step("   "));
    EXPECT_FALSE(parse_step("# send nothing"));
}

TEST(Scenario, RefusesLinesItCannotReadAndNamesTheLine) {
    // Each fails differently: a missing argument, a non-number, an extra word, a negative param or
    // a unit on the timeout.
    for (const char* line : {"jump", "send", "wait", "sleep soon", "sleep 5 more", "break now",
                             "exit later", "send x param=-1", "wait x 10ms"}) {
        EXPECT_THROW(parse_step(line), std::invalid_argument) << line;
    }
    std::istringstream script("sleep 1\n\nbogus\n");
    try {
        parse_script(script);
        FAIL() << "no error";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "line 3: unknown step 'bogus'");
    }
}

}  // namespace
}  // namespace launcher_sim
