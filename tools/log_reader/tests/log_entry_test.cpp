/*
 * Checks line-header parsing, the splitting of decoded text into entries, level names and numbers,
 * and how an Entry_filter's level, text and thread conditions combine on a line and on the
 * shutdown marker.
 */
#include "log_entry.h"

#include <gtest/gtest.h>

#include "entry_filter.h"

namespace log_reader {
namespace {

TEST(LogEntry, ParsesTheLineHeader) {
    const auto header =
        parse_line_header("[2024-05-06 07:08:09.123][4711][WARNING][a(b).cpp(12)]\tmessage");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->time, "2024-05-06 07:08:09.123");
    EXPECT_EQ(header->thread, 4711);
    EXPECT_EQ(header->level, 4);
    // The file name may itself hold parentheses; only the last pair gives the line number.
    EXPECT_EQ(header->file, "a(b).cpp");
    EXPECT_EQ(header->line, 12);
}

TEST(LogEntry, RefusesWhatIsNotALineHeader) {
    for (const char* text : {
             "[2024-05-06 07:08:09][1][INFO][a.cpp(1)]",      // no milliseconds
             "[2024-05-06 07:08:09.123][x][INFO][a.cpp(1)]",  // thread is no number
             "[2024-05-06 07:08:09.123][1][LOUD][a.cpp(1)]",  // unknown level
             "[2024-05-06 07:08:09.123][1][INFO][a.cpp]",     // no line number
             "[2024-05-06 07:08:09.123][1][INFO]",
             "log shutdown at: 2024-05-06 07:08:09.123",
         })
        EXPECT_FALSE(parse_line_header(text)) << text;
}

TEST(LogEntry, SplitsWhereALineOrTheShutdownLineBegins) {
    // The byte-order mark is dropped, and the text before the first line header forms one entry
    // without a header. A bracketed line that does not parse as a header stays in the entry before
    // it.
    const auto entries = split_entries(
        "\xEF\xBB\xBFlog created at: x\nLOG format: y"
        "\n[2024-05-06 07:08:09.123][1][INFO][a.cpp(1)]\tfirst\n[not a header] still first"
        "\n[2024-05-06 07:08:09.124][2][ERROR][b.cpp(2)]\tsecond"
        "\nlog shutdown at: 2024-05-06 07:08:10.000");
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].text, "log created at: x\nLOG format: y");
    EXPECT_FALSE(entries[0].header);
    EXPECT_EQ(entries[1].text,
              "[2024-05-06 07:08:09.123][1][INFO][a.cpp(1)]\tfirst\n[not a header] still first");
    // ERROR parses as level 5, one above WARNING's 4.
    EXPECT_EQ(entries[2].header->level, 5);
    EXPECT_EQ(entries[3].text, "log shutdown at: 2024-05-06 07:08:10.000");
}

TEST(EntryFilter, LevelThreadAndTextTogether) {
    const auto line = make_entry("\n[2024-05-06 07:08:09.123][7][NOTICE][a.cpp(1)]\t[qos]sent");
    const auto marker = make_entry("\nlog shutdown at: 2024-05-06 07:08:10.000");
    // Filter fields in aggregate order: lowest level, text to find, thread. The marker has no
    // header, so level and thread conditions let it pass, but a text condition still applies to
    // it.
    const struct {
        Entry_filter filter;
        bool line_passes;
        bool marker_passes;
    } cases[] = {
        {{}, true, true},
        {{3, "", std::nullopt}, true, true},
        {{4, "", std::nullopt}, false, true},
        {{0, "", 7}, true, true},
        {{0, "", 8}, false, true},
        {{0, "[qos]", std::nullopt}, true, false},
        {{0, "shutdown", std::nullopt}, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.filter.accepts(line), c.line_passes);
        EXPECT_EQ(c.filter.accepts(marker), c.marker_passes);
    }
}

TEST(LogEntry, LevelByNumberOrName) {
    EXPECT_EQ(parse_level("4"), 4);
    EXPECT_EQ(parse_level("notice"), 3);
    EXPECT_EQ(parse_level("FATAL"), 6);
    EXPECT_FALSE(parse_level("loud"));
}

}  // namespace
}  // namespace log_reader
