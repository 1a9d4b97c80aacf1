#include "logging/log_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

TEST(Escape_for_log, page_text_cannot_start_or_hide_a_line) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    const Case cases[] = {
        {"plain text", "plain text"},
        {"\n[2026-12-13 10:00:00.000][1][NOTICE][x.cpp(1)]f\tforged",
         "\\n[2026-12-13 10:00:00.000][1][NOTICE][x.cpp(1)]f\\tforged"},
        {"a\rb", "a\\rb"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"\x1b[2Kwiped\x7f", "\\x1b[2Kwiped\\x7f"},
        {"already \\n escaped", "already \\\\n escaped"},
        {"比赛 ok", "比赛 ok"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(escape_for_log(c.text), c.escaped) << c.escaped;
}

}  // namespace
}  // namespace base
