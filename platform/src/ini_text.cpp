#include "platform/ini_text.h"

#include "text_case.h"

namespace platform {
namespace {

// Windows reads lines of any length; lines longer than this are cut here, which no
// configuration file of the system comes near. The rest of a cut line is dropped, never read
// as a line of its own where it could pose as another key.
constexpr std::size_t longest_line = 65536;

constexpr std::string_view blanks = " \t\r\v\f";
constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The next line of `text` without its end, cut to the longest line; `text` moves past it.
std::string_view take_line(std::string_view& text) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line.substr(0, longest_line);
}

bool is_comment(std::string_view line) {
    return line.front() == ';' || line.front() == '#';
}

// Windows drops one pair of quotation marks around a value.
std::string unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

}  // namespace

void for_each_ini_entry(std::string_view text, const std::function<bool(const Ini_entry&)>& visit) {
    if (text.starts_with(utf8_bom)) {
        text.remove_prefix(utf8_bom.size());
    }
    std::string_view section;
    while (!text.empty()) {
        const std::string_view line = trimmed(take_line(text));
        if (line.empty() || is_comment(line)) {
            continue;
        }
        if (line.front() == '[') {
            // A section line without its closing bracket leaves the section as it was.
            if (const std::size_t close = line.find(']'); close != std::string_view::npos) {
                section = line.substr(1, close - 1);
            }
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals != std::string_view::npos &&
            !visit({section, trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1))})) {
            return;
        }
    }
}

std::optional<std::string> find_ini_value(std::string_view text,
                                          std::string_view section,
                                          std::string_view key) {
    std::optional<std::string> value;
    for_each_ini_entry(text, [&](const Ini_entry& entry) {
        if (!detail::ascii_iequals(entry.section, section) ||
            !detail::ascii_iequals(entry.key, key)) {
            return true;
        }
        value = unquoted(entry.value);
        return false;
    });
    return value;
}

}  // namespace platform
