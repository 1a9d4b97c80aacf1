/*
 * Turns the launcher's argument tokens into Launch_info fields and answers the terminal's version
 * and help requests. scan_command_line pairs each token with the one after it and hands the pair
 * to store_option, which converts the numeric values with leading_integer and keeps the account as
 * text. info_request and command_line_help look only at the tokens or program name they are given.
 */
#include "command_line.h"

#include <cctype>
#include <limits>

namespace omra_zast {

namespace {

// Optional leading blanks and sign, then decimal digits up to the first non-digit; 0 when
// there are none; a value beyond the type's range saturates, as the runtime's
// converters do.
template <typename Integer>
Integer leading_integer(const std::string& text) {
    std::size_t position = 0;
    while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position])))
        ++position;
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-'))
        negative = text[position++] == '-';
    constexpr auto max = std::numeric_limits<Integer>::max();
    constexpr auto min = std::numeric_limits<Integer>::min();
    Integer value = 0;
    for (; position < text.size() && std::isdigit(static_cast<unsigned char>(text[position]));
         ++position) {
        const int digit = text[position] - '0';
        // Digits accumulate toward the sign's side, so the minimum is reachable: for int32,
        // "-2147483648" ends exactly at min, while "99999999999" stops at the tenth digit because
        // 999999999 > (2147483647 - 9) / 10, and returns max.
        if (!negative && value > (max - digit) / 10)
            return max;
        if (negative && value < (min + digit) / 10)
            return min;
        value = static_cast<Integer>(value * 10 + (negative ? -digit : digit));
    }
    return value;
}

// A token matching none of the four names changes nothing; a value that happens to equal one of
// them is taken as that option.
void store_option(const std::string& option, const std::string& value, common::Launch_info& info) {
    if (option == "-w")
        info.lumora_id = leading_integer<std::int64_t>(value);
    else if (option == "-s")
        info.login_type = leading_integer<std::int32_t>(value);
    else if (option == "-u")
        info.account_id = value;
    else if (option == "-z")
        info.zone_id = leading_integer<std::int32_t>(value);
}

}  // namespace

void scan_command_line(std::span<const std::string> tokens, common::Launch_info& info) {
    // The bound index + 1 < size stops before the last token, so an empty or one-token span does
    // nothing and no read goes past the end.
    for (std::size_t index = 0; index + 1 < tokens.size(); ++index)
        store_option(tokens[index], tokens[index + 1], info);
}

Info_request info_request(std::span<const std::string> tokens) {
    // The program path is token 0, so a request needs at least two tokens.
    if (tokens.size() < 2)
        return Info_request::none;
    if (tokens[1] == "--version")
        return Info_request::version;
    if (tokens[1] == "--help")
        return Info_request::help;
    return Info_request::none;
}

std::string command_line_help(std::string_view program) {
    std::string help = "Usage: ";
    help.append(program);
    help.append(
        " -w <lumora id> -s <login type> -u <account> -z <zone>\n"
        "The game launcher's companion: the launcher starts it with the player's account and\n"
        "it lives as long as the launcher does.\n"
        "\n"
        "  -w <lumora id>   the player's Lumora id (a 64-bit number)\n"
        "  -s <login type>  how the player logged in (a number)\n"
        "  -u <account>     the player's account\n"
        "  -z <zone>        the zone the player plays in (a number)\n"
        "  --version        print the version and exit\n"
        "  --help           print this help and exit\n");
    return help;
}

}  // namespace omra_zast
