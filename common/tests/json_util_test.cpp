/*
 * Tests the JSON helpers over Json::Value. JsonParse accepts comments and any root value, and
 * answers false on malformed or too deeply nested text, leaving the value null. JsonFindMember and
 * the getters read a member only from an object, and the getters only when its stored kind fits,
 * answering the caller's default otherwise. The array getters append matching elements to the
 * caller's vector. The defaults at the top are values none of the members in the getter table read
 * as, so a default in the results shows the member was not read.
 */
#include "json/json_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace omra_zast::common {
namespace {

constexpr int int_default = -1;
constexpr std::uint32_t uint_default = 4294967295u;
constexpr std::int64_t int64_default = -2;

// The test fails at once if text does not parse, so later expectations never run on a half-read
// value.
Json::Value parsed(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(JsonParse(text, value)) << text;
    return value;
}

TEST(JsonParse, AcceptsCommentsAndAnyRoot) {
    struct Case {
        std::string text;
        bool parses;
    };
    // Single-quoted keys, an unfinished object or array, and empty text must all fail.
    const Case cases[] = {
        {"{\"a\": 1} // trailing comment", true},
        {"/* leading */ [1, 2]", true},
        {"7", true},
        {"\"text\"", true},
        {"null", true},
        {"{\"a\": ", false},
        {"[1, 2", false},
        {"", false},
        {"{'a': 1}", false},
    };
    for (const auto& [text, parses] : cases) {
        Json::Value value;
        EXPECT_EQ(JsonParse(text, value), parses) << text;
    }
    EXPECT_EQ(parsed("/* c */ {\"a\": [1]}")["a"][0].asInt(), 1);
}

// The reader throws on some inputs instead of failing; none of that may reach the caller.
TEST(JsonParse, AnswersFalseForNestingBeyondTheReadersDepth) {
    // 1100 levels go beyond the reader's depth, while the 500 at the end are still accepted.
    std::string nested_objects;
    for (int depth = 0; depth < 1100; ++depth)
        nested_objects += "{\"a\":";
    // Each kind of over-deep text must come back as false, never as an exception reaching the
    // caller; an unclosed run of 100000 brackets is one such case.
    const std::string cases[] = {
        std::string(1100, '[') + std::string(1100, ']'),
        std::string(100000, '['),
        nested_objects + "1" + std::string(1100, '}'),
        "{\"data\":" + std::string(1100, '[') + std::string(1100, ']') + "}",
    };
    for (const std::string& text : cases) {
        // The value is filled beforehand to show that a failed parse resets it to null.
        Json::Value value(Json::objectValue);
        value["stale"] = 1;
        EXPECT_FALSE(JsonParse(text, value)) << text.substr(0, 40);
        EXPECT_TRUE(value.isNull()) << "nothing half-read is left behind";
    }
    Json::Value value;
    EXPECT_TRUE(JsonParse(std::string(500, '[') + std::string(500, ']'), value));
}

TEST(JsonFindMember, FindsMembersOnlyOfAnObject) {
    const Json::Value object = parsed(R"({"a": 1, "n": null})");
    ASSERT_NE(JsonFindMember(object, "a"), nullptr);
    EXPECT_EQ(*JsonFindMember(object, "a"), 1);
    ASSERT_NE(JsonFindMember(object, "n"), nullptr);
    EXPECT_TRUE(JsonFindMember(object, "n")->isNull());
    EXPECT_EQ(JsonFindMember(object, "b"), nullptr);
    // Arrays, strings, numbers, booleans and null roots all answer nullptr instead of throwing.
    for (const std::string text : {R"(["a"])", R"("a")", "1", "true", "null"})
        EXPECT_EQ(JsonFindMember(parsed(text), "a"), nullptr) << text;
}

// One member of each kind, as the parser stores it or as code builds it.
Json::Value members_of_every_kind() {
    Json::Value value = parsed(R"({
        "negative": -5, "positive": 7, "real": 5.0, "text": "7", "flag": true,
        "above_int": 3000000000, "wide": 10000000000, "huge": 18446744073709551615,
        "null": null, "array": [1], "object": {"a": 1}
    })");
    // Values built as unsigned, a kind the parser does not give to small numbers, to check the
    // getters by stored kind and not by numeric value.
    value["unsigned"] = Json::Value(5u);
    value["wide_unsigned"] = Json::Value(Json::UInt64{1} << 40);
    return value;
}

TEST(JsonGetters, ReadOnlyTheKindsTheyAccept) {
    struct Case {
        std::string member;
        int as_int;
        std::uint32_t as_uint;
        std::int64_t as_int64;
        bool is_int;
        std::string as_string;
    };
    // Kinds are matched as stored: -5 reads as a uint wrapped to 4294967291, unsigned 5 is not an
    // int although in range, 3000000000 reads as uint and int64 but not int, and 10000000000 only
    // as int64. 5.0, "7", true and the rest read as no number at all.
    const Case cases[] = {
        {"negative", -5, 4294967291u, -5, true, ""},
        {"positive", 7, 7, 7, true, ""},
        {"unsigned", int_default, 5, 5, false, ""},
        {"above_int", int_default, 3000000000u, 3000000000, false, ""},
        {"wide", int_default, uint_default, 10000000000, false, ""},
        {"wide_unsigned", int_default, uint_default, int64_default, false, ""},
        {"huge", int_default, uint_default, int64_default, false, ""},
        {"real", int_default, uint_default, int64_default, false, ""},
        {"text", int_default, uint_default, int64_default, false, "7"},
        {"flag", int_default, uint_default, int64_default, false, ""},
        {"null", int_default, uint_default, int64_default, false, ""},
        {"array", int_default, uint_default, int64_default, false, ""},
        {"object", int_default, uint_default, int64_default, false, ""},
        {"missing", int_default, uint_default, int64_default, false, ""},
    };
    const Json::Value value = members_of_every_kind();
    for (const auto& [member, as_int, as_uint, as_int64, is_int, as_string] : cases) {
        EXPECT_EQ(JsonGetInt(value, member, int_default), as_int) << member;
        EXPECT_EQ(JsonGetUInt(value, member, uint_default), as_uint) << member;
        EXPECT_EQ(JsonGetInt64(value, member, int64_default), as_int64) << member;
        EXPECT_EQ(JsonIsInt(value, member), is_int) << member;
        EXPECT_EQ(JsonGetString(value, member), as_string) << member;
    }
}

TEST(JsonGetters, AnswerTheDefaultOnAValueThatIsNotAnObject) {
    for (const std::string text : {"[1]", "\"name\"", "7", "true", "null"}) {
        const Json::Value value = parsed(text);
        EXPECT_EQ(JsonGetString(value, "name"), "") << text;
        EXPECT_EQ(JsonGetInt(value, "name", int_default), int_default) << text;
        EXPECT_EQ(JsonGetUInt(value, "name", uint_default), uint_default) << text;
        EXPECT_EQ(JsonGetInt64(value, "name", int64_default), int64_default) << text;
        EXPECT_FALSE(JsonIsInt(value, "name")) << text;
    }
}

TEST(JsonGetStringArray, AppendsNonEmptyStrings) {
    const Json::Value value =
        parsed(R"({"list": ["a", "", 3, "b", null], "empty": [], "text": "a"})");

    // Appending keeps "kept"; the empty string, 3 and null are skipped, leaving "a" and "b" added.
    std::vector<std::string> texts{"kept"};
    EXPECT_TRUE(JsonGetStringArray(value, "list", &texts));
    EXPECT_EQ(texts, (std::vector<std::string>{"kept", "a", "b"}));

    // The answer tells whether the list holds anything, earlier entries included.
    EXPECT_TRUE(JsonGetStringArray(value, "empty", &texts));
    std::vector<std::string> fresh;
    // An empty array, a missing member and a non-object all answer false for an empty vector and
    // add nothing.
    EXPECT_FALSE(JsonGetStringArray(value, "empty", &fresh));
    EXPECT_FALSE(JsonGetStringArray(value, "missing", &fresh));
    EXPECT_FALSE(JsonGetStringArray(Json::Value(), "list", &fresh));
    EXPECT_TRUE(fresh.empty());

    // A member that is not an array, a root that is not an object and a null vector answer false,
    // and texts keeps its three entries.
    EXPECT_FALSE(JsonGetStringArray(value, "text", &texts));
    EXPECT_FALSE(JsonGetStringArray(parsed("[\"a\"]"), "list", &texts));
    EXPECT_FALSE(JsonGetStringArray(value, "list", nullptr));
    EXPECT_EQ(texts.size(), 3u);
}

TEST(JsonGetIntArray, AppendsThirtyTwoBitIntegers) {
    // Only 32-bit integer elements are taken: 1, -2, 3000000000 as its int conversion and the
    // unsigned 7, while "3", 4.5, 10000000000, true and null are skipped.
    Json::Value value =
        parsed(R"({"list": [1, -2, "3", 4.5, 3000000000, 10000000000, true, null], "text": "a"})");
    value["list"].append(Json::Value(7u));

    std::vector<int> numbers{9};
    EXPECT_TRUE(JsonGetIntArray(value, "list", &numbers));
    EXPECT_EQ(numbers, (std::vector<int>{9, 1, -2, static_cast<int>(3000000000u), 7}));

    std::vector<int> fresh;
    // Unlike the string getter, a missing member or a non-object value answers true and leaves the
    // vector empty.
    EXPECT_TRUE(JsonGetIntArray(value, "missing", &fresh));
    EXPECT_TRUE(JsonGetIntArray(Json::Value(), "list", &fresh));
    EXPECT_TRUE(fresh.empty());

    // A member that is not an array, an array root and a null vector answer false.
    EXPECT_FALSE(JsonGetIntArray(value, "text", &fresh));
    EXPECT_FALSE(JsonGetIntArray(parsed("[1]"), "list", &fresh));
    EXPECT_FALSE(JsonGetIntArray(value, "list", nullptr));
    EXPECT_TRUE(fresh.empty());
}

}  // namespace
}  // namespace omra_zast::common
