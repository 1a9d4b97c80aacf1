#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace platform::detail {

// Windows compares object, section and key names without regard to case; only ASCII letters
// fold here, which is what the names this layer meets are made of.
inline char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](char c) { return ascii_lower(c); });
    return lower;
}

inline bool ascii_iequals(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b,
                              [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace platform::detail
