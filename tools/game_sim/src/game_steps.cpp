/*
 * Turns script lines and arguments into Step values. parse_step splits off the first word as the
 * step's name and reads the rest according to that name, using split_word and trimmed to tokenise
 * and number to parse numbers strictly. parse_script feeds it one trimmed line at a time.
 * Malformed input ends in std::invalid_argument.
 */
#include "game_steps.h"

#include <charconv>
#include <sstream>
#include <stdexcept>

namespace game_sim {
namespace {

// Used by ticket and wait_setting when no time is given.
constexpr std::chrono::milliseconds default_wait{5000};

std::string_view trimmed(std::string_view text) {
    // Carriage returns count as blanks, so scripts with CRLF line ends parse too.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The first word, and the text after it with its leading blanks removed.
std::pair<std::string_view, std::string_view> split_word(std::string_view text) {
    text = trimmed(text);
    // Only spaces and tabs separate words, and the rest keeps its inner spacing, so a caption can
    // hold several words.
    const auto end = text.find_first_of(" \t");
    if (end == std::string_view::npos)
        return {text, {}};
    return {text.substr(0, end), trimmed(text.substr(end))};
}

template <typename Number>
Number number(std::string_view word, std::string_view what) {
    Number value{};
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be the number, so "12ms", an empty word and a word with a leading '+'
    // all throw.
    if (error != std::errc() || end != word.data() + word.size())
        throw std::invalid_argument(std::string(what) + ": not a number: " + std::string(word));
    return value;
}

std::chrono::milliseconds optional_ms(std::string_view rest, std::string_view what) {
    if (rest.empty())
        return default_wait;
    return std::chrono::milliseconds(number<long>(rest, what));
}

Announce_screenshot screenshot_step(std::string_view rest) {
    Announce_screenshot step;
    // For example, "3 duel m1 h1 good game" gives kill count 3, mode duel, map m1, hero h1 and
    // caption "good game".
    auto [kills, after_kills] = split_word(rest);
    auto [mode, after_mode] = split_word(after_kills);
    auto [map, after_map] = split_word(after_mode);
    auto [hero, caption] = split_word(after_map);
    // An empty hero means there were fewer than four words; the kill count is checked as a number
    // only after this.
    if (hero.empty())
        throw std::invalid_argument("snapshot: needs <kill count> <mode> <map> <hero> [caption]");
    step.kill_count = number<std::int32_t>(kills, "snapshot kill count");
    step.mode_code = mode;
    step.map_code = map;
    step.hero_code = hero;
    step.caption = caption;
    return step;
}

}  // namespace

Step parse_step(std::string_view line) {
    const auto [name, rest] = split_word(line);
    if (name == "ticket")
        return Ask_ticket{optional_ms(rest, "ticket")};
    if (name == "link")
        return Open_link{std::string(rest)};
    if (name == "test")
        return Send_test{number<std::int32_t>(rest, "test")};
    if (name == "snapshot")
        return screenshot_step(rest);
    if (name == "wait_setting")
        return Wait_setting{optional_ms(rest, "wait_setting")};
    if (name == "sleep")
        return Sleep{std::chrono::milliseconds(number<long>(rest, "sleep"))};
    // exit with anything after it falls through to "unknown step".
    if (name == "exit" && rest.empty())
        return Exit{};
    throw std::invalid_argument("unknown step: " + std::string(line));
}

std::vector<Step> parse_script(std::string_view text) {
    std::vector<Step> steps;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        const std::string_view content = trimmed(line);
        // A comment must start the line after trimming; a '#' later in a line is part of the step.
        if (!content.empty() && content.front() != '#')
            steps.push_back(parse_step(content));
    }
    return steps;
}

}  // namespace game_sim
