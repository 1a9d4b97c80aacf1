#include "text/text_convert.h"

#include <gtest/gtest.h>

#include <string>

namespace omra_zast::common {
namespace {

struct Conversion {
    std::u16string utf16;
    std::string utf8;
};

TEST(ToUtf8, EncodesEachUnitByItsValue) {
    const Conversion cases[] = {
        {u"", ""},
        {u"abc\x7F", "abc\x7F"},
        {u"\x0080", "\xC2\x80"},
        {u"\x00E9", "\xC3\xA9"},
        {u"\x07FF", "\xDF\xBF"},
        {u"\x0800", "\xE0\xA0\x80"},
        {u"\x4E2D", "\xE4\xB8\xAD"},
        {u"\xFFFF", "\xEF\xBF\xBF"},
        // Surrogate halves are not paired: each becomes its own three-byte sequence.
        {u"\xD83D\xDE00", "\xED\xA0\xBD\xED\xB8\x80"},
        {u"a\x00E9\x4E2D", "a\xC3\xA9\xE4\xB8\xAD"},
    };
    for (const auto& [utf16, utf8] : cases) {
        std::string out = "stale";
        EXPECT_TRUE(to_utf8(utf16, out));
        EXPECT_EQ(out, utf8) << "units: " << utf16.size();
    }
}

TEST(FromUtf8, DecodesEachSequenceIntoOneUnit) {
    const Conversion cases[] = {
        {u"", ""},
        {u"abc", "abc"},
        {u"\x00E9", "\xC3\xA9"},
        {u"\x4E2D", "\xE4\xB8\xAD"},
        // Four- to six-byte forms keep the low 16 bits of their last three bytes.
        {u"\xF600", "\xF0\x9F\x98\x80"},
        {u"\x4E2D", "\xF8\x81\xE4\xB8\xAD"},
        {u"\x4E2D", "\xFC\x80\x80\xE4\xB8\xAD"},
        // A stray continuation byte is read as a signed character.
        {u"\xFFA9", "\xA9"},
        {u"\xFF80x\xFFBF", "\x80x\xBF"},
        // Continuation bytes are not checked for their 10xxxxxx pattern.
        {u"\x00E9", "\xC3\x29"},
        {u"\xD83D\xDE00", "\xED\xA0\xBD\xED\xB8\x80"},
    };
    for (const auto& [utf16, utf8] : cases) {
        std::u16string out = u"stale";
        EXPECT_TRUE(from_utf8(utf8, out)) << utf8;
        EXPECT_EQ(out, utf16) << utf8;
    }
}

TEST(FromUtf8, FailsOnASequenceCutShort) {
    for (const std::string utf8 : {"\xE4\xB8", "a\xC3", "\xF0\x9F\x98", "ok\xFC\x80\x80\x80\x80"}) {
        std::u16string out;
        EXPECT_FALSE(from_utf8(utf8, out)) << utf8;
    }
}

TEST(Utf8RoundTrip, EveryCodeUnitComesBack) {
    std::u16string all_units;
    for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
        all_units += static_cast<char16_t>(unit);
    }
    std::string utf8;
    std::u16string back;
    ASSERT_TRUE(to_utf8(all_units, utf8));
    ASSERT_TRUE(from_utf8(utf8, back));
    EXPECT_EQ(back, all_units);
}

TEST(ReplaceAll, ReplacesEveryOccurrence) {
    struct Case {
        std::string text, what, replacement, expected;
    };
    const Case cases[] = {
        {R"({"a":"b,c"})", "\"", "'", "{'a':'b,c'}"},
        {"a,b,,c", ",", ";", "a;b;;c"},
        {"{x}", "{", "\xEF\xBD\x9B", "\xEF\xBD\x9Bx}"},
        {"abc", "x", "y", "abc"},
        {"", "a", "b", ""},
        // Occurrences that a removal forms with the text around it are replaced too.
        {"aabb", "ab", "", ""},
        {"aaabb", "ab", "", "a"},
        {"xaab", "ab", "b", "xb"},
        // A replacement holding the searched text is not searched again.
        {"aba", "a", "aa", "aabaa"},
        {"abc", "", "x", "abc"},
    };
    for (const auto& [text, what, replacement, expected] : cases) {
        std::string changed = text;
        replace_all(changed, what, replacement);
        EXPECT_EQ(changed, expected) << text << " / " << what << " / " << replacement;
    }
}

}  // namespace
}  // namespace omra_zast::common
