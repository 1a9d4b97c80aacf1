/*
 * Decides whether a message body may be logged verbatim: a case-insensitive search for any secret
 * mark swaps the body for its byte count; otherwise the body is copied whole.
 */
#include "comm_center/loggable_body.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace omra_zast::common::comm {

namespace {

constexpr std::array<std::string_view, 2> secret_marks = {"cookie:", "ticket"};

bool contains_ignoring_case(std::string_view text, std::string_view lower_word) {
    const auto found =
        std::search(text.begin(), text.end(), lower_word.begin(), lower_word.end(),
                    [](char text_char, char word_char) {
                        // Only the body's character is lowered, so each mark must already be
                        // lowercase; then "Cookie:" in a body matches "cookie:".
                        return std::tolower(static_cast<unsigned char>(text_char)) == word_char;
                    });
    return found != text.end();
}

}  // namespace

std::string loggable_body(std::string_view body) {
    for (const std::string_view mark : secret_marks) {
        if (contains_ignoring_case(body, mark))
            return fmt::format("({} bytes withheld)", body.size());
    }
    return std::string(body);
}

}  // namespace omra_zast::common::comm
