/*
 * Turns written log text back into entries. split_entries cuts a stream where a line header or the
 * shut-down line begins, and make_entry strips the leading newline and byte-order mark.
 * parse_line_header reads the four bracketed fields into a Line_header. Each field is checked
 * strictly, so a malformed header leaves the entry without one.
 */
#include "log_entry.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "logging/log_line.h"

namespace log_reader {

namespace {

// Each 'd' is one digit and every other character must match itself, so a time is exactly 23
// characters.
constexpr std::string_view time_pattern = "dddd-dd-dd dd:dd:dd.ddd";
constexpr std::string_view shutdown_marker = "log shutdown at: ";
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
constexpr int level_count = 7;

bool matches_time(std::string_view text) {
    return text.size() == time_pattern.size() &&
           std::equal(text.begin(), text.end(), time_pattern.begin(), [](char c, char p) {
               return p == 'd' ? std::isdigit(static_cast<unsigned char>(c)) != 0 : c == p;
           });
}

// Reads "[field]" at the front of `text` and moves past it.
std::optional<std::string_view> take_field(std::string_view& text) {
    if (text.empty() || text.front() != '[')
        return std::nullopt;
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    const std::string_view field = text.substr(1, close - 1);
    text.remove_prefix(close + 1);
    return field;
}

template <typename Number>
std::optional<Number> to_number(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Refuses empty text, trailing characters and out-of-range values, so '12x' and '' give
    // nothing.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::optional<int> level_of_name(std::string_view name) {
    for (int level = 0; level < level_count; ++level) {
        const std::string_view known = base::level_name(level);
        // Each character of `name`, uppercased, must equal the level name's character, with equal
        // lengths, so any letter case is accepted.
        if (std::equal(name.begin(), name.end(), known.begin(), known.end(), [](char a, char b) {
                return std::toupper(static_cast<unsigned char>(a)) == b;
            }))
            return level;
    }
    return std::nullopt;
}

// "file(line)"
bool parse_position(std::string_view field, Line_header& header) {
    const std::size_t open = field.rfind('(');
    if (open == std::string_view::npos || field.back() != ')')
        return false;
    // The digits between '(' and the final ')': for 'x.cpp(12)', open is 5 and size 9, so 2
    // characters from 6.
    const auto line = to_number<int>(field.substr(open + 1, field.size() - open - 2));
    if (!line)
        return false;
    header.file = field.substr(0, open);
    header.line = *line;
    return true;
}

bool begins_entry(std::string_view text) {
    return parse_line_header(text).has_value() || text.starts_with(shutdown_marker);
}

}  // namespace

std::optional<Line_header> parse_line_header(std::string_view text) {
    Line_header header;
    const auto time = take_field(text);
    const auto thread = take_field(text);
    const auto level = take_field(text);
    const auto position = take_field(text);
    if (!time || !matches_time(*time) || !thread || !level || !position)
        return std::nullopt;
    const auto thread_id = to_number<long long>(*thread);
    const auto level_value = level_of_name(*level);
    if (!thread_id || !level_value || !parse_position(*position, header))
        return std::nullopt;
    header.time = *time;
    header.thread = *thread_id;
    header.level = *level_value;
    return header;
}

Log_entry make_entry(std::string_view written_text) {
    if (written_text.starts_with('\n'))
        written_text.remove_prefix(1);
    if (written_text.starts_with(byte_order_mark))
        written_text.remove_prefix(byte_order_mark.size());
    return Log_entry{std::string(written_text), parse_line_header(written_text)};
}

std::vector<Log_entry> split_entries(std::string_view text) {
    std::vector<Log_entry> entries;
    std::size_t start = 0;
    for (std::size_t newline = text.find('\n'); newline != std::string_view::npos;
         newline = text.find('\n', newline + 1)) {
        // A newline stays inside the current entry unless a header or shut-down line follows it,
        // so multi-line messages stay one entry.
        if (!begins_entry(text.substr(newline + 1)))
            continue;
        if (newline > start)
            entries.push_back(make_entry(text.substr(start, newline - start)));
        // start stays on the newline, so the next entry begins with it and make_entry drops it.
        // With [h] as a full header, 'A\n[h]x\nm\n[h]y' gives 'A', '[h]x\nm' and '[h]y'.
        start = newline;
    }
    if (start < text.size())
        entries.push_back(make_entry(text.substr(start)));
    return entries;
}

std::optional<int> parse_level(std::string_view text) {
    // A number is returned as given, without a range check.
    if (const auto number = to_number<int>(text))
        return *number;
    return level_of_name(text);
}

}  // namespace log_reader
