#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/ini_text.h"
#include "test_support.h"

namespace platform {
namespace {

class IniFileTest : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& text) {
        const auto file = temp_.path() / "test.ini";
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    testing::Temp_dir temp_;
};

TEST_F(IniFileTest, LookupRules) {
    const auto file = write(
        "; a comment line\n"
        "top=before any section\n"
        "[Log]\n"
        "Level = 4\n"
        "level=5\n"
        "path=C:\\logs ; kept, as Windows keeps it\n"
        "  indented = own key\n"
        "quoted=\"with spaces \"\n"
        "single='x'\n"
        "lonely=\"\n"
        "empty=\n"
        "[other]\n"
        "name=other section\n"
        "[LOG]\n"
        "late=from a second section of the same name\n"
        "level=6\n");
    const struct {
        std::string_view section;
        std::string_view key;
        std::string expected;
    } cases[] = {
        {"log", "LEVEL", "4"},  // case-insensitive, first match wins
        {"Log", "path", "C:\\logs ; kept, as Windows keeps it"},
        {"log", "indented", "own key"},
        {"log", "quoted", "with spaces "},
        {"log", "single", "x"},
        {"log", "lonely", "\""},
        {"log", "empty", ""},
        {"log", "late", "from a second section of the same name"},
        {"other", "name", "other section"},
        {"other", "level", "default"},
        {"missing", "level", "default"},
        {"log", "missing", "default"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(get_private_profile_string(c.section, c.key, "default", file), c.expected)
            << c.section << "/" << c.key;
    }
}

// Where Windows' profile reading and other INI readers part ways, the Windows way.
TEST(IniText, LinesAreReadAsWindowsReadsProfiles) {
    const struct {
        std::string_view text;
        std::string_view key;
        std::optional<std::string> expected;
    } cases[] = {
        // A line is split at its first '=': a ':' or a second '=' is text.
        {"[s]\na:b=c\n", "a:b", "c"},
        {"[s]\na:b=c\n", "a", std::nullopt},
        {"[s]\nurl=https://host/?a=b\n", "url", "https://host/?a=b"},
        {"[s]\nk==v\n", "k", "=v"},
        // A line without '=' is no key, whatever else it holds.
        {"[s]\nkey:value\n", "key", std::nullopt},
        {"[s]\nkey\n", "key", std::nullopt},
        // A ';' after a value is part of it.
        {"[s]\nk=v ; note\n", "k", "v ; note"},
        {"[s]\nk=\"a ; b\"\n", "k", "a ; b"},
        {"[s]\nk=;\n", "k", ";"},
        // An indented line is a line of its own, never the rest of the value above it.
        {"[s]\nk=first\n  second\n", "k", "first"},
        {"[s]\nk=first\n  second\n", "second", std::nullopt},
        {"[s]\nk=first\n\tk2=own\n", "k2", "own"},
        // Comment lines, indented or not, stay comments.
        {"[s]\n; k=commented\n", "k", std::nullopt},
        {"[s]\n# k=commented\n", "k", std::nullopt},
        {"[s]\n   ;k=commented\nk=real\n", "k", "real"},
        // Blanks around key and value go; line ends of either kind; a leading byte-order mark.
        {"[s]\n  k  =  v  \n", "k", "v"},
        {"[s]\r\nk=v\r\n", "k", "v"},
        {"\xEF\xBB\xBF[s]\nk=v", "k", "v"},
        // A key belongs to the last complete section line above it.
        {"[s]\n[t]\nk=v\n", "k", std::nullopt},
        {"[s]\n[t\nk=v\n", "k", "v"},
        {"k=v\n[s]\n", "k", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_ini_value(c.text, "S", c.key), c.expected) << c.text;
    }
}

TEST(IniText, VisitsKeyLinesInOrderUntilTheVisitorStops) {
    std::vector<std::string> seen;
    for_each_ini_entry("a=1\n[x]\nb=2\nno key\nc=3\nd=4\n", [&](const Ini_entry& entry) {
        seen.push_back(std::string(entry.section) + "/" + std::string(entry.key) + "=" +
                       std::string(entry.value));
        return entry.key != "c";
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"/a=1", "x/b=2", "x/c=3"}));
}

TEST_F(IniFileTest, MissingFileGivesTheDefaults) {
    const auto missing = temp_.path() / "missing.ini";
    EXPECT_EQ(get_private_profile_string("log", "level", "3", missing), "3");
    EXPECT_EQ(get_private_profile_int("log", "level", 3, missing), 3);
}

TEST_F(IniFileTest, ValuesAreCutToTheBufferSize) {
    const std::string long_value(5000, 'v');
    const auto file = write("[s]\nkey=" + long_value + "\n");
    EXPECT_EQ(get_private_profile_string("s", "key", "", file), long_value.substr(0, 255));
    EXPECT_EQ(get_private_profile_string("s", "key", "", file, 6000), long_value);
    EXPECT_EQ(get_private_profile_string("s", "key", "", file, 1), "");
    EXPECT_EQ(get_private_profile_string("s", "key", "", file, 0), "");
    EXPECT_EQ(get_private_profile_string("s", "none", "abcdef", file, 4), "abc");
}

TEST_F(IniFileTest, TheTailOfAnOverlongLineIsNotALineOfItsOwn) {
    // Wherever the parser cuts the line among the blanks, what is left would read as
    // "injected=1" once its leading blanks are skipped.
    const std::string value(1000, 'v');
    const auto file =
        write("[s]\nkey=" + value + std::string(200'000, ' ') + "injected=1\nnext=2\n");
    EXPECT_EQ(get_private_profile_string("s", "key", "", file, 2000), value);
    EXPECT_EQ(get_private_profile_string("s", "injected", "none", file), "none");
    EXPECT_EQ(get_private_profile_string("s", "next", "", file), "2");
}

TEST_F(IniFileTest, IntegerValues) {
    const auto file = write(
        "[n]\n"
        "plain=42\n"
        "negative=-17\n"
        "plus=+8\n"
        "blanks=\"  12\"\n"
        "trailing=15 seconds\n"
        "word=abc\n"
        "sign_only=-\n"
        "empty=\n"
        "hex=0x1F\n"
        "huge=99999999999\n"
        "tiny=-99999999999\n");
    const struct {
        std::string_view key;
        int expected;
    } cases[] = {
        {"plain", 42},    {"negative", -17}, {"plus", 8},       {"blanks", 12},
        {"trailing", 15}, {"word", 0},       {"sign_only", 0},  {"empty", 0},
        {"hex", 0},       {"huge", INT_MAX}, {"tiny", INT_MIN}, {"missing", -5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(get_private_profile_int("N", c.key, -5, file), c.expected) << c.key;
    }
}

}  // namespace
}  // namespace platform
