/*
 * Checks the command-line module three ways. A parameterised suite feeds token vectors to
 * scan_command_line and compares every Launch_info field. A table checks which tokens ask for
 * version or help. The help text must start with a usage line and name each option on its own
 * indented line.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace omra_zast {
namespace {

// Its name becomes the test's name, and its tokens are scanned as given, the program path
// included.
struct Case {
    const char* name;
    std::vector<std::string> tokens;
    common::Launch_info expected;
};

// The braces fill Launch_info by position, in the order lumora_id, login_type, account, zone_id.
common::Launch_info expect_info(std::int64_t lumora_id,
                                std::int32_t login_type,
                                std::string account,
                                std::int32_t zone_id) {
    return {lumora_id, login_type, std::move(account), zone_id};
}

// gtest finds this by argument lookup and prints a failing case by its name instead of a byte
// dump.
void PrintTo(const Case& scan, std::ostream* out) {
    *out << scan.name;
}

class Command_line_scan : public testing::TestWithParam<Case> {};

// Scans into a fresh Launch_info, so the "none" case shows the defaults: id 0, login type -1,
// empty account and zone 0.
TEST_P(Command_line_scan, FillsLaunchInfo) {
    common::Launch_info scanned;
    scan_command_line(GetParam().tokens, scanned);
    const auto& expected = GetParam().expected;
    EXPECT_EQ(scanned.lumora_id, expected.lumora_id);
    EXPECT_EQ(scanned.login_type, expected.login_type);
    EXPECT_EQ(scanned.account_id, expected.account_id);
    EXPECT_EQ(scanned.zone_id, expected.zone_id);
}

// The cases trace the scanner. The first token is scanned like any other. A value is still
// examined as an option, so -u -w 5 gives account "-w" and id 5. A trailing option without a value
// changes nothing. Only whole, case-exact tokens match. Numbers skip leading blanks, take a sign
// and stop at the first non-digit, so "  -42abc" gives -42. No digits gives 0, and out-of-range
// values saturate to INT64_MAX or INT32_MIN.
INSTANTIATE_TEST_SUITE_P(
    Tokens,
    Command_line_scan,
    testing::Values(
        Case{"none", {"velk_helper"}, expect_info(0, -1, "", 0)},
        Case{"all",
             {"helper", "-w", "9", "-s", "2", "-u", "player", "-z", "7"},
             expect_info(9, 2, "player", 7)},
        Case{"last_option_without_value",
             {"helper", "-w", "123", "-z"},
             expect_info(123, -1, "", 0)},
        Case{"value_examined_as_option", {"helper", "-u", "-w", "5"}, expect_info(5, -1, "-w", 0)},
        Case{"case_sensitive", {"helper", "-W", "5"}, expect_info(0, -1, "", 0)},
        Case{"program_path_is_a_token", {"-z", "4"}, expect_info(0, -1, "", 4)},
        Case{"later_overwrites", {"h", "-z", "1", "-z", "2"}, expect_info(0, -1, "", 2)},
        Case{"whole_token_only", {"h", "-ww", "5", "-w5"}, expect_info(0, -1, "", 0)},
        Case{"stops_at_non_digit",
             {"h", "-w", "  -42abc", "-s", "+7x"},
             expect_info(-42, 7, "", 0)},
        Case{"no_digits_is_zero", {"h", "-s", "abc", "-z", ""}, expect_info(0, 0, "", 0)},
        Case{"sixty_four_bit_id",
             {"h", "-w", "9007199254740993"},
             expect_info(9007199254740993LL, -1, "", 0)},
        Case{"saturates",
             {"h", "-w", "99999999999999999999", "-z", "-99999999999"},
             expect_info(INT64_MAX, -1, "", INT32_MIN)},
        Case{"utf8_account_kept", {"h", "-u", "玩家"}, expect_info(0, -1, "玩家", 0)}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// Only the token right after the program name counts, spelt exactly. A lone "--version" is the
// program name itself, so it gives none.
TEST(Command_line_info_request, OnlyTheFirstArgumentAsksForVersionOrHelp) {
    const struct {
        std::vector<std::string> tokens;
        Info_request expected;
    } cases[] = {
        {{"velk_helper", "--version"}, Info_request::version},
        {{"velk_helper", "--help"}, Info_request::help},
        {{"velk_helper", "--help", "--version"}, Info_request::help},
        {{"velk_helper", "--version", "-w", "5"}, Info_request::version},
        {{"velk_helper"}, Info_request::none},
        {{}, Info_request::none},
        {{"--version"}, Info_request::none},
        {{"velk_helper", "-u", "--help"}, Info_request::none},
        {{"velk_helper", "-w", "5", "--version"}, Info_request::none},
        {{"velk_helper", "-version"}, Info_request::none},
        {{"velk_helper", "--Help"}, Info_request::none},
        {{"velk_helper", "-h"}, Info_request::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(info_request(c.tokens), c.expected) << testing::PrintToString(c.tokens);
    }
}

// The program argument is echoed verbatim into the usage line.
TEST(Command_line_help, NamesEveryOptionTheHelperTakes) {
    const auto help = command_line_help("/opt/velk-helper/apps/velk_helper/velk_helper");
    EXPECT_TRUE(help.starts_with("Usage: /opt/velk-helper/apps/velk_helper/velk_helper -w "))
        << help;
    for (const char* option : {"-w <", "-s <", "-u <", "-z <", "--version", "--help"})
        EXPECT_NE(help.find(std::string("\n  ") + option), std::string::npos) << option;
}

}  // namespace
}  // namespace omra_zast
