/*
 * Tests how a Qos_record is filled from a common block and a report, how report strings are made
 * safe, and how a record becomes text and is parsed back. Each fill test starts from
 * record_with_block, whose block writes the leading ints and four strings; fill_record then places
 * the report's kind, clock value and values after them. The text tests check the exact "nqos="
 * output and that parsing rejects anything that is not a full report.
 */
#include <gtest/gtest.h>

#include "qos/qos_common_block.h"
#include "qos/qos_record_fill.h"
#include "qos/qos_record_text.h"

namespace omra_zast::adapt_for_imports::qos {
namespace {

Qos_record record_with_block() {
    Qos_common_block block;
    block.version = {1, 2, 3, 4};
    block.machine_id = "MAC";
    block.machine_guid = "GUID";
    block.run_id = "RUN";
    block.user_id = "user";
    Qos_record record;
    block.write_to(record);
    return record;
}

TEST(QosRecord, KindSixWithoutStringsKeepsTheCommonCounts) {
    Qos_record record = record_with_block();
    // The 64-bit clock value 0x1'0000'0002 is split into its low word 2 (IntList[2]) and its high
    // word 1 (IntList[3]).
    fill_record(record, Qos_report(7051, 6), 0x1'0000'0002);
    EXPECT_EQ(record.QosID, 7051);
    EXPECT_EQ(record.IntNum, 6);
    EXPECT_EQ(record.StrNum, 4);
    EXPECT_EQ(record.IntList[0], (1 << 16) | 2);
    EXPECT_EQ(record.IntList[1], (3 << 16) | 4);
    EXPECT_EQ(record.IntList[2], 2);
    EXPECT_EQ(record.IntList[3], 1);
    EXPECT_EQ(record.IntList[4], 6);
    EXPECT_EQ(record.IntList[5], -1);
    EXPECT_EQ(record_string(record, 0), "MAC#0#0#0.0.0.0#0#GUID##0");
    EXPECT_EQ(record_string(record, 1), "RUN##0##0#0#false");
    EXPECT_EQ(record_string(record, 2), "user");
    EXPECT_EQ(record_string(record, 3), "1.2.3.4");
}

// The block takes six ints and four strings, so the report's ints start at IntList[6]. Thirty ints
// are cut to 30 in all, twelve strings to 10, and a 200-character string to 127 characters.
TEST(QosRecord, ReportValuesFollowTheBlockAndExcessIsCut) {
    Qos_report report(7051, 4);
    report.ints.assign(30, 9);
    report.ints[0] = 1;
    report.strs.assign(8, "s");
    report.strs[0] = std::string(200, 'x');
    Qos_record record = record_with_block();
    fill_record(record, report, 0);
    EXPECT_EQ(record.IntNum, 30);
    EXPECT_EQ(record.IntList[6], 1);
    EXPECT_EQ(record.StrNum, 10);
    EXPECT_EQ(record_string(record, 4), std::string(127, 'x'));
    EXPECT_EQ(record_string(record, 9), "s");
}

// Commas become semicolons, double quotes become single quotes, braces become a multi-byte
// sequence, and '#' is kept.
TEST(QosRecord, StringsAreMadeSafe) {
    const struct {
        const char* text;
        const char* safe;
    } cases[] = {
        {"a,b", "a;b"},
        {"{x}", "\xEF\xBD\x9Bx\xEF\xBD\x9D"},
        {"say \"hi\"", "say 'hi'"},
        {"plain #text", "plain #text"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitize_report_string(c.text), c.safe) << c.text;
    }
    Qos_report report(7050, 3);
    report.strs = {"a,{b}"};
    Qos_record record = record_with_block();
    fill_record(record, report, 0);
    EXPECT_EQ(record_string(record, 4),
              "a;\xEF\xBD\x9B"
              "b\xEF\xBD\x9D");
}

// Without a block the text is the prefix, then compact JSON with sorted keys, then a newline.
// StrNum 0 still writes one empty string in StrList.
TEST(QosRecordText, IsTheCompactDocumentAfterItsPrefix) {
    Qos_record record;
    record.QosID = 7050;
    record.IntNum = 2;
    record.IntList[0] = 5;
    record.IntList[1] = -1;
    record.StrNum = 0;
    EXPECT_EQ(qos_report_text(record),
              "nqos={\"Body\":{\"QOSRep\":{\"BusinessID\":1,\"Flag\":1,\"QosList\":[{"
              "\"AppendDesc\":{\"Comm\":{\"IntList\":[5,-1],\"IntNum\":2,\"StrList\":[\"\"],"
              "\"StrNum\":0}},\"AppendDescFlag\":2,\"QosID\":7050,\"QosVal\":0}],\"QosNum\":1}},"
              "\"Head\":{\"Cmd\":5}}\n");
}

// The failed-report text parses back with 6 + 2 = 8 ints and 4 + 1 = 5 strings. Its first string
// has more fields after the block's "#0".
TEST(QosRecordText, ReadsBackWhatItWrote) {
    Qos_record record = record_with_block();
    Qos_report report(7051, 4);
    report.ints = {1, 250};
    report.strs = {"x"};
    fill_record(record, report, 77);
    const auto parsed = parse_qos_report_text(qos_failed_report_text(record));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->QosID, 7051);
    EXPECT_EQ(parsed->IntNum, 8);
    EXPECT_EQ(parsed->IntList, record.IntList);
    EXPECT_EQ(parsed->StrNum, 5);
    EXPECT_TRUE(record_string(*parsed, 0).starts_with("MAC#0#0#0.0.0.0#0#GUID##0#"));
    EXPECT_EQ(record_string(*parsed, 4), "x");
}

// Each case is refused: empty text, the prefix alone, a non-object, a wrong prefix, a body without
// QOSRep, and an entry without AppendDesc.
TEST(QosRecordText, RefusesWhatIsNoReport) {
    for (const char* text : {"", "nqos=", "nqos=[1]", "qos={}", "nqos={\"Body\":{}}",
                             "nqos={\"Body\":{\"QOSRep\":{\"QosList\":[{\"QosID\":1}]}}}"}) {
        EXPECT_FALSE(parse_qos_report_text(text)) << text;
    }
}

}  // namespace
}  // namespace omra_zast::adapt_for_imports::qos
