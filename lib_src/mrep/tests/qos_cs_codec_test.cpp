/*
 * Tests the client-to-daemon codec against byte layouts spelled out field by field: reports at
 * versions 10 and 11, discovery requests with and without speed data, answers, and round trips
 * through decode. Tables of broken packages check that encoding refuses counts beyond the arrays,
 * strings with no NUL inside their capacity, the legacy appended description and a command with no
 * body. Decoding is checked to refuse every truncation, any extra byte, bad heads and oversized
 * fields.
 */
#include "mrep/qos_cs_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mrep {
namespace {

// Expected bytes, written field by field.
class Bytes {
public:
    // Values are pushed most significant byte first, the byte order the codec is expected to
    // write.
    Bytes& u16(std::uint16_t value) { return push(value, 2); }
    Bytes& u32(std::uint32_t value) { return push(value, 4); }
    Bytes& text(const std::string& text) {
        // For example, text("user") gives length 5, the four characters and a zero, nine bytes in
        // all, while text("") gives length 1 and one zero, five bytes.
        u32(static_cast<std::uint32_t>(text.size() + 1));
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        bytes_.push_back(0);
        return *this;
    }
    Bytes& append(const Bytes& other) {
        bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
        return *this;
    }
    const std::vector<std::uint8_t>& get() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }

private:
    Bytes& push(std::uint32_t value, int width) {
        // The low `width` bytes of value are taken highest first, so u16(24) pushes 0 then 24 and
        // a negative value cast to 32 bits gives its two's complement bytes.
        for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
            bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
        return *this;
    }
    std::vector<std::uint8_t> bytes_;
};

Bytes head(std::uint16_t body_len, std::uint16_t cmd, std::int32_t version, std::uint32_t seq) {
    // The fields follow the order walk gives a head. The second is HeadLen, 16 = 2+2+2+2+4+4 bytes
    // for the six fields.
    Bytes bytes;
    bytes.u16(0x7572)
        .u16(16)
        .u16(body_len)
        .u16(cmd)
        .u32(static_cast<std::uint32_t>(version))
        .u32(seq);
    return bytes;
}

// A report as the QoS reporter makes it: one entry with the common block of 6 integers and
// 4 strings.
std::unique_ptr<QOSCSPkg> report_package(std::int32_t version) {
    auto package = std::make_unique<QOSCSPkg>();
    package->Head = {QOS_CS_MAGIC, 0, 0, QOS_REP, version, 77};
    QOSRep& report = package->Body.QOSRep;
    report.QosNum = 1;
    report.Flag = 1;
    QOSCSQosRep& entry = report.QosList[0];
    entry.QosID = 7050;
    entry.AppendDescFlag = QOS_APPEND_DESC_COMM;
    QOSAppendDescComm& block = entry.AppendDesc.Comm;
    block.IntNum = 6;
    // 65536 needs the third byte, 0x12345678 all four distinct bytes, and -5 and -1 check signed
    // values.
    block.IntList = {65536, 2, -5, 0x12345678, 6, -1};
    block.StrNum = 4;
    set_text(block.StrList[0], "aa#0#0");
    set_text(block.StrList[1], "");
    set_text(block.StrList[2], "user");
    set_text(block.StrList[3], "1.0.0.1");
    return package;
}

Bytes report_body(bool with_flag) {
    // This mirrors report_package in wire order: BusinessID 0, CltID and ServerID as empty
    // five-byte strings, and QosNum 1. Then comes the entry's QosID, QosVal 0 and description
    // flag, then its counted integers and strings. Flag is last, and only at version 11.
    Bytes body;
    body.u32(0).text("").text("").u32(1);
    body.u32(7050).u32(0).u32(2).u32(6);
    for (std::int32_t value : {65536, 2, -5, 0x12345678, 6, -1})
        body.u32(static_cast<std::uint32_t>(value));
    body.u32(4).text("aa#0#0").text("").text("user").text("1.0.0.1");
    if (with_flag)
        body.u32(1);
    return body;
}

std::vector<std::uint8_t> encode(const QOSCSPkg& package, std::int32_t version) {
    // The buffer is full-size and trimmed to the reported length. A refused encoding gives an
    // empty vector, which no expected layout equals.
    std::vector<std::uint8_t> out(QOS_CS_PKG_BUFFER_SIZE);
    const std::optional<std::size_t> size = encode_package(package, version, out);
    if (!size)
        return {};
    out.resize(*size);
    return out;
}

TEST(QosCsCodec, ReportIsWrittenFieldByFieldWithItsLengths) {
    const Bytes body = report_body(true);
    const Bytes expected = head(static_cast<std::uint16_t>(body.size()), 5, 11, 77).append(body);
    EXPECT_EQ(encode(*report_package(11), 11), expected.get());
}

TEST(QosCsCodec, VersionTenLeavesTheFlagOut) {
    // At version 10 the same report loses only its trailing four-byte Flag, and BodyLen shrinks by
    // 4 with it.
    const Bytes body = report_body(false);
    const Bytes expected = head(static_cast<std::uint16_t>(body.size()), 5, 10, 77).append(body);
    EXPECT_EQ(encode(*report_package(10), 10), expected.get());
}

TEST(QosCsCodec, DiscoveryRequestHasNoSpeedData) {
    QOSCSPkg package{};
    package.Head = {QOS_CS_MAGIC, 0, 0, QOS_GET_REQ, 11, 5};
    package.Body.QOSGetReq = {.BusinessID = 100, .QosResFlag = 24, .SpdFlag = 0, .SpdData = {}};
    // The body is 4 + 2 + 2 = 8 bytes of BusinessID, QosResFlag and SpdFlag, and SpdFlag 0 adds no
    // speed entries.
    Bytes expected = head(8, 3, 11, 5);
    expected.u32(100).u16(24).u16(0);
    EXPECT_EQ(encode(package, 11), expected.get());
}

TEST(QosCsCodec, SpeedDataFollowsItsFlag) {
    QOSCSPkg package{};
    package.Head = {QOS_CS_MAGIC, 0, 0, QOS_GET_REQ, 11, 5};
    package.Body.QOSGetReq = {
        .BusinessID = 1, .QosResFlag = 2, .SpdFlag = 1, .SpdData = {{{10, 20, 30, 40}}}};
    // SpdFlag 1 adds one entry of four 16-bit values, so BodyLen is 8 + 8 = 16.
    Bytes expected = head(16, 3, 11, 5);
    expected.u32(1).u16(2).u16(1).u16(10).u16(20).u16(30).u16(40);
    EXPECT_EQ(encode(package, 11), expected.get());
}

struct Broken_report {
    // Each entry breaks an otherwise valid version-11 report in one way that encoding must refuse.
    const char* name;
    std::function<void(QOSCSPkg&)> breaks;
};

class QosCsCodecRefuses : public testing::TestWithParam<Broken_report> {};

TEST_P(QosCsCodecRefuses, ToWriteTheWholePackage) {
    const auto package = report_package(11);
    GetParam().breaks(*package);
    // The buffer has full size, so the refusal comes from the broken rule and not from lack of
    // room.
    std::vector<std::uint8_t> out(QOS_CS_PKG_BUFFER_SIZE);
    EXPECT_FALSE(encode_package(*package, 11, out));
}

// Counts past the arrays' room (8 reports, 30 integers, 10 strings), a negative count, a text
// filled with no NUL, the legacy description flag and a command with no body member each fail the
// writer.
const Broken_report broken_reports[] = {
    {"QosNumAboveEight", [](QOSCSPkg& p) { p.Body.QOSRep.QosNum = 9; }},
    {"QosNumNegative", [](QOSCSPkg& p) { p.Body.QOSRep.QosNum = -1; }},
    {"IntNumAboveThirty",
     [](QOSCSPkg& p) { p.Body.QOSRep.QosList[0].AppendDesc.Comm.IntNum = 31; }},
    {"StrNumAboveTen", [](QOSCSPkg& p) { p.Body.QOSRep.QosList[0].AppendDesc.Comm.StrNum = 11; }},
    {"CltIdWithoutRoomForNul", [](QOSCSPkg& p) { p.Body.QOSRep.CltID.fill('x'); }},
    {"StringWithoutRoomForNul",
     [](QOSCSPkg& p) { p.Body.QOSRep.QosList[0].AppendDesc.Comm.StrList[3].fill('y'); }},
    {"LegacyAppendedDescription", [](QOSCSPkg& p) { p.Body.QOSRep.QosList[0].AppendDescFlag = 1; }},
    {"CommandWithoutBody", [](QOSCSPkg& p) { p.Head.Cmd = 6; }},
};

INSTANTIATE_TEST_SUITE_P(Cases,
                         QosCsCodecRefuses,
                         testing::ValuesIn(broken_reports),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QosCsCodec, RefusesVersionsItDoesNotWriteAndBuffersTooSmall) {
    const auto package = report_package(11);
    std::vector<std::uint8_t> out(QOS_CS_PKG_BUFFER_SIZE);
    // Versions 9 and 12 lie outside the range the codec writes.
    EXPECT_FALSE(encode_package(*package, 9, out));
    EXPECT_FALSE(encode_package(*package, 12, out));
    const std::size_t size = encode(*package, 11).size();
    // One byte short fails on the last field's reservation, while the exact encoded size succeeds.
    EXPECT_FALSE(encode_package(*package, 11, std::span(out).first(size - 1)));
    EXPECT_TRUE(encode_package(*package, 11, std::span(out).first(size)));
}

TEST(QosCsCodec, ReportRoundTripsAtBothVersions) {
    for (const std::int32_t version : {10, 11}) {
        const auto package = report_package(version);
        const auto decoded = decode_package(encode(*package, version));
        ASSERT_TRUE(decoded) << version;
        const QOSRep& report = decoded->Body.QOSRep;
        EXPECT_EQ(decoded->Head.Seq, 77u);
        // At version 10 the Flag is neither written nor read, so it decodes as 0. Re-encoding the
        // decoded package must give identical bytes.
        EXPECT_EQ(report.Flag, version == 11 ? 1 : 0);
        EXPECT_EQ(report.QosList[0].QosID, 7050);
        EXPECT_EQ(report.QosList[0].AppendDesc.Comm.IntList,
                  package->Body.QOSRep.QosList[0].AppendDesc.Comm.IntList);
        EXPECT_EQ(text_of(report.QosList[0].AppendDesc.Comm.StrList[3]), "1.0.0.1");
        EXPECT_EQ(encode(*decoded, version), encode(*package, version));
    }
}

std::unique_ptr<QOSCSPkg> answer_package() {
    // There are two QoS entries, one daemon and two game servers, so every counted list in
    // QOSGetRes is walked with content.
    auto package = std::make_unique<QOSCSPkg>();
    package->Head = {QOS_CS_MAGIC, 0, 0, QOS_GET_RES, 11, 9};
    QOSGetRes& answer = package->Body.QOSGetRes;
    answer.Score = 3;
    answer.QosNum = 2;
    answer.GroupID = 4;
    answer.QosResFlag = 28;
    answer.QosList[0] = {1, 2, 3};
    answer.QosList[1] = {4, 5, 6};
    answer.ConndIPPortNum = 1;
    set_text(answer.ConndIPPortList[0].ConndIP, "127.0.0.1");
    answer.ConndIPPortList[0].ConndPort = 8000;
    set_text(answer.GameSvrList.Mask, "255.255.255.0");
    answer.GameSvrList.GameSvrNum = 2;
    set_text(answer.GameSvrList.GameSvrIPList[0], "10.0.0.1");
    set_text(answer.GameSvrList.GameSvrIPList[1], "10.0.0.2");
    return package;
}

TEST(QosCsCodec, AnswerRoundTripsAtBothVersions) {
    for (const std::int32_t version : {10, 11}) {
        auto package = answer_package();
        package->Head.ProtoVer = version;
        const auto bytes = encode(*package, version);
        const auto decoded = decode_package(bytes);
        ASSERT_TRUE(decoded) << version;
        EXPECT_EQ(decoded->Body.QOSGetRes.QosList[1].DurationTime, 6);
        EXPECT_EQ(text_of(decoded->Body.QOSGetRes.GameSvrList.GameSvrIPList[1]), "10.0.0.2");
        EXPECT_EQ(encode(*decoded, version), bytes);
    }
}

TEST(QosCsCodecDecoding, RejectsEveryTruncationAndAnyExtraByte) {
    for (const auto& bytes : {encode(*report_package(11), 11), encode(*answer_package(), 11)}) {
        // Below 16 bytes the head cannot be read, and from 16 on the size no longer equals HeadLen
        // + BodyLen. The extra zero byte below fails the same equality.
        for (std::size_t size = 0; size < bytes.size(); ++size)
            EXPECT_FALSE(decode_package(std::span(bytes).first(size))) << size;
        auto longer = bytes;
        longer.push_back(0);
        EXPECT_FALSE(decode_package(longer));
    }
}

TEST(QosCsCodecDecoding, RejectsInputLongerThanAnyPackage) {
    std::vector<std::uint8_t> bytes = encode(*report_package(11), 11);
    // Input longer than QOS_CS_PKG_BUFFER_SIZE is refused by the size check before its head is
    // read.
    bytes.resize(QOS_CS_PKG_BUFFER_SIZE + 1);
    EXPECT_FALSE(decode_package(bytes));
}

TEST(QosCsCodecDecoding, ReadsAtTheVersionItsHeadGives) {
    const Bytes body = report_body(true);
    // ProtoVer 0, 12 and 1000 are read at the current version, so the trailing Flag is still read.
    for (const std::int32_t proto_ver : {0, 12, 1000}) {
        const Bytes bytes =
            head(static_cast<std::uint16_t>(body.size()), 5, proto_ver, 1).append(body);
        const auto decoded = decode_package(bytes.get());
        ASSERT_TRUE(decoded) << proto_ver;
        EXPECT_EQ(decoded->Body.QOSRep.Flag, 1);
    }
    // These are below the oldest readable version. -1 travels as four 0xFF bytes and reads back as
    // -1 in the signed field.
    for (const std::int32_t proto_ver : {9, -1}) {
        const Bytes bytes =
            head(static_cast<std::uint16_t>(body.size()), 5, proto_ver, 1).append(body);
        EXPECT_FALSE(decode_package(bytes.get())) << proto_ver;
    }
}

struct Malformed_package {
    const char* name;
    Bytes bytes;
};

// The head is valid for version 11 with sequence 1, and its BodyLen equals the body's size, so
// only the body's content can be at fault.
Bytes with_body(std::uint16_t cmd, const Bytes& body) {
    return head(static_cast<std::uint16_t>(body.size()), cmd, 11, 1).append(body);
}

Bytes request_body() {
    Bytes body;
    // This is a valid 8-byte discovery body with BusinessID 100, QosResFlag 24 and SpdFlag 0.
    body.u32(100).u16(24).u16(0);
    return body;
}

std::vector<Malformed_package> malformed_packages() {
    Bytes wrong_magic;
    // This differs from a valid head only in its first field.
    wrong_magic.u16(0x7573).u16(16).u16(8).u16(3).u32(11).u32(1).append(request_body());
    Bytes wrong_head_len;
    // A HeadLen of 12 fails decode_head's check against the fixed head length, even though the
    // body follows.
    wrong_head_len.u16(0x7572).u16(12).u16(8).u16(3).u32(11).u32(1).append(request_body());
    Bytes body_len_short;
    // BodyLen is 7 against 8 body bytes, so 24 bytes arrive while 16 + 7 = 23 are declared.
    body_len_short.u16(0x7572).u16(16).u16(7).u16(3).u32(11).u32(1).append(request_body());
    Bytes speed_flag_two;
    // SpdFlag is also the SpdData count, and 2 exceeds its room.
    speed_flag_two.u32(100).u16(24).u16(2);
    Bytes empty_string;
    // The CltID length word is 0, below the minimum of 1 that a lone NUL takes.
    empty_string.u32(0).u32(0).text("").u32(0).u32(0);
    Bytes string_over_capacity;
    // 32 characters plus the NUL make length 33, one past CltID's capacity.
    string_over_capacity.u32(0).text(std::string(32, 'a')).text("").u32(0).u32(0);
    Bytes string_without_nul;
    // The length is 2, but neither byte is zero, so the string does not end in a NUL.
    string_without_nul.u32(0).u32(2).u16(0x4141).text("").u32(0).u32(0);
    Bytes qos_num_nine;
    // QosNum 9 exceeds QosList's room before any entry is read.
    qos_num_nine.u32(0).text("").text("").u32(9);
    Bytes int_num_over;
    // This is one entry with the common-block flag and IntNum 31, one past IntList's room.
    int_num_over.u32(0).text("").text("").u32(1).u32(1).u32(0).u32(2).u32(31);
    Bytes legacy_desc;
    // Description flag 1 reaches the default case of the report entry's walk and fails.
    legacy_desc.u32(0).text("").text("").u32(1).u32(1).u32(0).u32(1).u32(0);
    Bytes qos_list_over;
    // An answer body starts with four 16-bit fields (Score, QosNum, GroupID, QosResFlag), and
    // QosNum 33 here exceeds QosList.
    qos_list_over.u16(0).u16(33).u16(0).u16(0);
    Bytes conndip_over;
    // ConndIPPortNum is a 32-bit field following an empty QoS list, and 33 exceeds the daemon
    // list.
    conndip_over.u16(0).u16(0).u16(0).u16(0).u32(33);
    Bytes game_servers_over;
    // After an empty daemon list and a valid mask, GameSvrNum 65 exceeds the game-server list.
    game_servers_over.u16(0).u16(0).u16(0).u16(0).u32(0).text("0.0.0.0").u32(65);
    Bytes huge_string_length;
    // The mask's length word is 0xFFFFFFFF, which text() refuses against the capacity before
    // taking any bytes.
    huge_string_length.u16(0).u16(0).u16(0).u16(0).u32(0).u32(0xFFFFFFFF);
    return {
        {"WrongMagic", wrong_magic},
        {"HeadLenNotSixteen", wrong_head_len},
        {"BodyLenShorterThanBody", body_len_short},
        {"UnknownCommand", with_body(9, request_body())},
        {"SpeedFlagAboveOne", with_body(3, speed_flag_two)},
        {"StringLengthZero", with_body(5, empty_string)},
        {"StringOverCapacity", with_body(5, string_over_capacity)},
        {"StringWithoutNul", with_body(5, string_without_nul)},
        {"ReportCountAboveEight", with_body(5, qos_num_nine)},
        {"IntegerCountAboveThirty", with_body(5, int_num_over)},
        {"LegacyAppendedDescription", with_body(5, legacy_desc)},
        {"QosListAboveThirtyTwo", with_body(4, qos_list_over)},
        {"DaemonListAboveThirtyTwo", with_body(4, conndip_over)},
        {"GameServersAboveSixtyFour", with_body(4, game_servers_over)},
        {"StringLengthPastTheEnd", with_body(4, huge_string_length)},
    };
}

class QosCsCodecRejects : public testing::TestWithParam<Malformed_package> {};

TEST_P(QosCsCodecRejects, MalformedPackage) {
    EXPECT_FALSE(decode_package(GetParam().bytes.get()));
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         QosCsCodecRejects,
                         testing::ValuesIn(malformed_packages()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QosCsCodecDecoding, HeadAloneIsReadFromTheFirstSixteenBytes) {
    const auto bytes = encode(*report_package(11), 11);
    // decode_head needs only the first 16 bytes and ignores the rest, while 15 bytes cut off Seq
    // and fail.
    const auto head = decode_head(std::span(bytes).first(16));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->Cmd, QOS_REP);
    EXPECT_EQ(head->BodyLen, bytes.size() - 16);
    EXPECT_FALSE(decode_head(std::span(bytes).first(15)));
}

}  // namespace
}  // namespace mrep
