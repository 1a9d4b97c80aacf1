#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>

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
