/*
 * Tests how msg_base fields read and write JSON, how comm_center_data packets are written and
 * read, and which bodies loggable_body withholds. Three_fields declares one text, one signed and
 * one unsigned field under the keys t, i and u. Each field starts at a value that no conversion in
 * these cases produces, so a test can tell a field left alone from one reset by reading.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "comm_center/comm_center_data.h"
#include "comm_center/loggable_body.h"
#include "comm_center/msg_base.h"

namespace omra_zast::common {
namespace {

class Three_fields : public msg_base {
public:
    std::string text = "unset";
    std::int32_t number = -1;
    std::uint64_t big = 1;

    // The list is static constexpr, so the returned span stays valid after the call.
    std::span<const msg_field> fields() const override {
        static constexpr msg_field list[] = {
            field<&Three_fields::text>("t"),
            field<&Three_fields::number>("i"),
            field<&Three_fields::big>("u"),
        };
        return list;
    }
};

struct Conversion {
    const char* member;  // JSON text of the member, or nullptr for an absent member
    const char* text;
    std::int32_t number;
    std::uint64_t big;
};

TEST(CommCenterMsg, EachFieldTypeReadsEveryKindOfMember) {
    // Each member is read into all three fields. Strings are parsed for a leading number after
    // spaces: "  -17ab" gives -17, and wrapped to unsigned gives 2^64 - 17, while "99999999999"
    // clamps to INT32_MAX. A negative JSON number gives 0 in the unsigned field, 3.9 is truncated
    // and true gives 1. Numbers outside a field's range, null, arrays, objects and missing members
    // give 0, and non-string members give an empty text.
    const Conversion cases[] = {
        {R"("abc")", "abc", 0, 0},
        {R"("  -17ab")", "  -17ab", -17, 18446744073709551599u},
        {R"("99999999999")", "99999999999", 2147483647, 99999999999u},
        {R"("")", "", 0, 0},
        {"42", "42", 42, 42},
        {"-5", "-5", -5, 0},
        {"18446744073709551615", "", 0, 18446744073709551615u},
        {"3.9", "", 3, 3},
        {"1e300", "", 0, 0},
        {"true", "", 1, 1},
        {"null", "", 0, 0},
        {nullptr, "", 0, 0},
        {"[1]", "", 0, 0},
        {R"({"a":1})", "", 0, 0},
    };
    for (const Conversion& conversion : cases) {
        const std::string member = conversion.member != nullptr ? conversion.member : "";
        const std::string body =
            conversion.member != nullptr
                ? R"({"t":)" + member + R"(,"i":)" + member + R"(,"u":)" + member + "}"
                : "{}";
        Three_fields msg;
        msg.from_string(body);
        EXPECT_EQ(msg.text, conversion.text) << body;
        EXPECT_EQ(msg.number, conversion.number) << body;
        EXPECT_EQ(msg.big, conversion.big) << body;
    }
}

TEST(CommCenterMsg, WritesCompactJsonAndReadsItBack) {
    Three_fields msg;
    msg.text = "x\"y";
    msg.number = -7;
    msg.big = 18446744073709551615u;
    std::string text;
    // Keys come out in sorted order, not declaration order, with no spaces and a trailing newline,
    // and the quote inside the text is escaped.
    EXPECT_EQ(msg.to_string(text), "{\"i\":-7,\"t\":\"x\\\"y\",\"u\":18446744073709551615}\n");

    Three_fields copy;
    copy.from_string(text);
    EXPECT_EQ(copy.text, msg.text);
    EXPECT_EQ(copy.number, msg.number);
    EXPECT_EQ(copy.big, msg.big);
}

TEST(CommCenterMsg, TextThatIsNoJsonObjectLeavesTheFields) {
    // A body that is not a complete JSON object changes nothing. An object that lacks a member, by
    // contrast, resets that field.
    for (const char* body : {"", "not json", "[1,2]", "\"t\"", "{\"t\":"}) {
        Three_fields msg;
        msg.from_string(body);
        EXPECT_EQ(msg.text, "unset") << body;
        EXPECT_EQ(msg.number, -1) << body;
        EXPECT_EQ(msg.big, 1u) << body;
    }
}

TEST(CommCenterMsg, PacketIsCompactJsonOfItsThreeFields) {
    const comm_center_data packet{comm_center_data::type_broadcast, "evt", "body"};
    EXPECT_EQ(packet.to_string(), "{\"cmd\":\"evt\",\"data\":\"body\",\"type\":3}\n");

    comm_center_data read;
    // The type is read from a quoted number, and the missing data member reads as empty.
    read.from_string(R"({"type":"1","cmd":"name"})");
    EXPECT_EQ(read.type, 1);
    EXPECT_EQ(read.cmd, "name");
    EXPECT_EQ(read.data, "");
}

TEST(CommCenterMsg, BodiesThatMayCarryATicketAreLoggedByLengthOnly) {
    EXPECT_EQ(comm::loggable_body(R"({"log":"hello"})"), R"({"log":"hello"})");
    // The reported length is that of the whole input: 24 bytes here and 9 below. The upper-case
    // COOKIE text is withheld as well.
    EXPECT_EQ(comm::loggable_body(R"({"ticket":"Cookie: a=b"})"), "(24 bytes withheld)");
    EXPECT_EQ(comm::loggable_body("COOKIE: x"), "(9 bytes withheld)");
}

}  // namespace
}  // namespace omra_zast::common
