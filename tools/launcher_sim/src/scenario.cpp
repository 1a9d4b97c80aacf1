/*
 * Parses scenario lines into Step values: the first word picks the kind of step, and a parse_
 * function reads the words after it. take_word consumes its view in place, so each parser simply
 * passes `rest` along. A number must use up its whole word through from_chars. Any error throws
 * std::invalid_argument, and parse_script prefixes it with the line number.
 */
#include "scenario.h"

#include <charconv>
#include <stdexcept>

namespace launcher_sim {
namespace {

constexpr std::string_view blanks = " \t\r";

std::string_view trim_front(std::string_view text) {
    const auto start = text.find_first_not_of(blanks);
    // A text made only of blanks gives an empty view.
    return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

std::string_view trim(std::string_view text) {
    text = trim_front(text);
    // For empty text, find_last_not_of returns npos, and npos+1 wraps to 0, so the result stays
    // empty.
    return text.substr(0, text.find_last_not_of(blanks) + 1);
}

// Splits off the first word; `rest` keeps what follows it, untrimmed past one blank run.
std::string_view take_word(std::string_view& rest) {
    rest = trim_front(rest);
    // The min turns npos into the size, so a last word with no blank after it takes the rest of
    // the text.
    const auto end = std::min(rest.find_first_of(blanks), rest.size());
    const std::string_view word = rest.substr(0, end);
    rest = trim_front(rest.substr(end));
    return word;
}

template <typename Number>
Number parse_number(std::string_view text, std::string_view what) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "12ms" stops at 'm' and is rejected. An empty word, a '-' for an unsigned type or a value
    // too large for the type set an error code and are rejected too.
    if (error != std::errc{} || end != text.data() + text.size())
        throw std::invalid_argument("bad " + std::string(what) + ": '" + std::string(text) + "'");
    return value;
}

std::string_view required_word(std::string_view& rest, std::string_view keyword) {
    const std::string_view word = take_word(rest);
    if (word.empty())
        throw std::invalid_argument(std::string(keyword) + " needs a command name");
    return word;
}

void expect_end(std::string_view rest, std::string_view keyword) {
    if (!rest.empty())
        throw std::invalid_argument("unexpected text after " + std::string(keyword) + ": '" +
                                    std::string(rest) + "'");
}

// Options come right after the command name; the first other word starts the body.
Send_step parse_send(std::string_view rest) {
    Send_step step;
    step.cmd = required_word(rest, "send");
    for (;;) {
        // Each word is read from a copy, so a word that is not an option stays in `rest` as the
        // start of the body. For example, "send ping reply param=3 hi there" gives need_reply,
        // param 3 and body "hi there", while "send ping hi reply" gives the body "hi reply". When
        // an option repeats, the last one wins.
        std::string_view options = rest;
        const std::string_view word = take_word(options);
        if (word == "reply")
            step.need_reply = true;
        else if (word.starts_with("param="))
            step.param = parse_number<std::uint32_t>(word.substr(6), "param");
        else if (word.starts_with("msg_id="))
            step.msg_id = parse_number<std::uint32_t>(word.substr(7), "msg_id");
        else
            break;
        rest = options;
    }
    step.body = std::string(rest);
    return step;
}

Wait_step parse_wait(std::string_view rest) {
    Wait_step step;
    step.cmd = required_word(rest, "wait");
    // The time-out is optional; without it, Wait_step keeps its 5000 ms default.
    if (const std::string_view timeout = take_word(rest); !timeout.empty())
        step.timeout = std::chrono::milliseconds(parse_number<long>(timeout, "time-out"));
    expect_end(rest, "wait");
    return step;
}

Sleep_step parse_sleep(std::string_view rest) {
    // A missing duration gives an empty word, which parse_number rejects as "bad sleep time: ''".
    const std::string_view duration = take_word(rest);
    expect_end(rest, "sleep");
    return {std::chrono::milliseconds(parse_number<long>(duration, "sleep time"))};
}

Exit_step parse_exit(std::string_view rest) {
    const std::string_view how = take_word(rest);
    expect_end(rest, "exit");
    // A bare "exit" is a normal end; only "kill" makes it abrupt.
    if (!how.empty() && how != "kill")
        throw std::invalid_argument("exit takes nothing or 'kill'");
    return {how == "kill"};
}

}  // namespace

std::optional<Step> parse_step(std::string_view line) {
    std::string_view rest = trim(line);
    // '#' marks a comment only as the first non-blank character; elsewhere it is ordinary text,
    // for example in a body.
    if (rest.empty() || rest.front() == '#')
        return std::nullopt;
    const std::string_view keyword = take_word(rest);
    if (keyword == "send")
        return parse_send(rest);
    if (keyword == "wait")
        return parse_wait(rest);
    if (keyword == "sleep")
        return parse_sleep(rest);
    if (keyword == "break") {
        expect_end(rest, "break");
        return Break_step{};
    }
    if (keyword == "exit")
        return parse_exit(rest);
    throw std::invalid_argument("unknown step '" + std::string(keyword) + "'");
}

std::vector<Step> parse_script(std::istream& script) {
    std::vector<Step> steps;
    std::string line;
    // Blank and comment lines are counted too, so the numbers match the file. Only
    // std::invalid_argument is given the line prefix.
    for (int number = 1; std::getline(script, line); ++number) {
        try {
            if (auto step = parse_step(line))
                steps.push_back(std::move(*step));
        } catch (const std::invalid_argument& error) {
            throw std::invalid_argument("line " + std::to_string(number) + ": " + error.what());
        }
    }
    return steps;
}

}  // namespace launcher_sim
