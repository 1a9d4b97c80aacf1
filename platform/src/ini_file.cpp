/*
 * Reads values from an INI file for callers written against the Windows profile functions. Each
 * call reads the whole file and searches it with find_ini_value; a file that cannot be opened, or
 * that lacks the key, gives the caller's default.
 */
#include "platform/ini_file.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/ini_text.h"

namespace platform {
namespace {

std::optional<std::string> find_value(std::string_view section,
                                      std::string_view key,
                                      const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    const std::string text(std::istreambuf_iterator<char>(stream), {});
    return find_ini_value(text, section, key);
}

int leading_integer(std::string_view text) {
    // Blank text gives 0, as does text with no digit after its sign.
    std::size_t position = text.find_first_not_of(" \t");
    if (position == std::string_view::npos) {
        return 0;
    }
    const bool negative = text[position] == '-';
    if (negative || text[position] == '+') {
        ++position;
    }
    // Numbers beyond the range of int stop at its bounds.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT_MIN) : INT_MAX;
    std::int64_t magnitude = 0;
    for (; position < text.size() && text[position] >= '0' && text[position] <= '9'; ++position) {
        magnitude = std::min(magnitude * 10 + (text[position] - '0'), limit);
    }
    return static_cast<int>(negative ? -magnitude : magnitude);
}

}  // namespace

std::string get_private_profile_string(std::string_view section,
                                       std::string_view key,
                                       std::string_view default_value,
                                       const std::filesystem::path& file,
                                       std::size_t size) {
    std::string value = find_value(section, key, file).value_or(std::string(default_value));
    if (value.size() >= size) {
        // `size` counts a terminator, as a Windows buffer would: with size 5, "abcdef" becomes
        // "abcd", and size 0 gives an empty string.
        value.resize(size == 0 ? 0 : size - 1);
    }
    return value;
}

int get_private_profile_int(std::string_view section,
                            std::string_view key,
                            int default_value,
                            const std::filesystem::path& file) {
    const auto value = find_value(section, key, file);
    // A key that is present with a non-numeric value gives 0, not the default.
    return value ? leading_integer(*value) : default_value;
}

}  // namespace platform
