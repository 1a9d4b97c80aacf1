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
        if (!negative && value > (max - digit) / 10)
            return max;
        if (negative && value < (min + digit) / 10)
            return min;
        value = static_cast<Integer>(value * 10 + (negative ? -digit : digit));
    }
    return value;
}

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
    for (std::size_t index = 0; index + 1 < tokens.size(); ++index)
        store_option(tokens[index], tokens[index + 1], info);
}

}  // namespace omra_zast
