#include "platform/ini_file.h"

#include <ini.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "text_case.h"

namespace platform {
namespace {

// Windows reads lines of any length; lines longer than this are cut here, which no
// configuration file of the system comes near.
constexpr std::size_t longest_line = 65536;

// The parser's settings are process-wide; they are set once, before the first file is read.
void configure_parser() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A growing heap buffer rather than a fixed stack line, so long values stay whole.
        ini_use_stack = false;
        ini_allow_realloc = true;
        ini_max_line = static_cast<int>(longest_line) + 3;  // '\r', '\n' and '\0'
        // Windows keeps "; text" after a value as part of the value.
        ini_allow_inline_comments = false;
        // An indented line is a key of its own on Windows, not the continuation of a value.
        ini_allow_multiline = false;
    });
}

// fgets for the parser that drops the rest of a line longer than the parser takes, so that
// its tail is never read as a line of its own (where it could pose as another key).
struct Line_reader {
    std::FILE* file;
    std::size_t line_length = 0;
    bool skipping_rest = false;
};

char* read_line(char* buffer, int size, void* stream) {
    auto& reader = *static_cast<Line_reader*>(stream);
    while (std::fgets(buffer, size, reader.file) != nullptr) {
        const std::size_t length = std::strlen(buffer);
        const bool line_ended = length > 0 && buffer[length - 1] == '\n';
        if (reader.skipping_rest) {
            reader.skipping_rest = !line_ended;
            continue;
        }
        reader.line_length = line_ended ? 0 : reader.line_length + length;
        reader.skipping_rest = reader.line_length >= longest_line + 2;
        return buffer;
    }
    return nullptr;
}

// Windows drops one pair of quotation marks around a value.
std::string unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

struct Lookup {
    std::string_view section;
    std::string_view key;
    std::optional<std::string> value;
};

int on_entry(void* user, const char* section, const char* key, const char* value) {
    auto& lookup = *static_cast<Lookup*>(user);
    if (!lookup.value && detail::ascii_iequals(section, lookup.section) &&
        detail::ascii_iequals(key, lookup.key)) {
        lookup.value = unquoted(value);
    }
    return 1;
}

std::optional<std::string> find_value(std::string_view section,
                                      std::string_view key,
                                      const std::filesystem::path& file) {
    configure_parser();
    const std::unique_ptr<std::FILE, decltype(&std::fclose)> stream(std::fopen(file.c_str(), "re"),
                                                                    &std::fclose);
    if (!stream) {
        return std::nullopt;
    }
    Line_reader reader{stream.get()};
    Lookup lookup{section, key, std::nullopt};
    ::ini_parse_stream(&read_line, &reader, &on_entry, &lookup);
    return lookup.value;
}

int leading_integer(std::string_view text) {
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
        value.resize(size == 0 ? 0 : size - 1);
    }
    return value;
}

int get_private_profile_int(std::string_view section,
                            std::string_view key,
                            int default_value,
                            const std::filesystem::path& file) {
    const auto value = find_value(section, key, file);
    return value ? leading_integer(*value) : default_value;
}

}  // namespace platform
