#include "platform/user_dirs.h"

#include <string>

namespace platform {
namespace {

constexpr std::string_view home_variable = "$HOME";

void skip_blanks(std::string_view& text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
}

bool consume(std::string_view& text, std::string_view expected) {
    if (!text.starts_with(expected)) {
        return false;
    }
    text.remove_prefix(expected.size());
    return true;
}

// The text between the opening quote (already consumed) and the closing one, a backslash
// taking the next character as it is. Nothing when the quote is not closed or the value holds
// a character no path can.
std::optional<std::string> quoted_value(std::string_view text) {
    std::string value;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            return value;
        }
        if (c == '\\' && ++i < text.size()) {
            c = text[i];
        }
        if (c == '\0') {
            return std::nullopt;
        }
        value.push_back(c);
    }
    return std::nullopt;
}

// Without "." or "..", and without a slash at the end, so that equal folders compare equal.
std::filesystem::path tidy(const std::filesystem::path& path) {
    const std::filesystem::path normal = path.lexically_normal();
    return normal.has_filename() || normal == normal.root_path() ? normal : normal.parent_path();
}

// "$HOME" alone or followed by a slash stands for the home folder; anything else must be an
// absolute path.
std::optional<std::filesystem::path> resolved(std::string_view value,
                                              const std::filesystem::path& home) {
    if (consume(value, home_variable)) {
        if (!value.empty() && value.front() != '/') {
            return std::nullopt;
        }
        while (!value.empty() && value.front() == '/') {
            value.remove_prefix(1);
        }
        return tidy(home / value);
    }
    if (value.starts_with('/')) {
        return tidy(value);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> folder_of_line(std::string_view line,
                                                    std::string_view name,
                                                    const std::filesystem::path& home) {
    skip_blanks(line);
    if (!consume(line, "XDG_") || !consume(line, name) || !consume(line, "_DIR")) {
        return std::nullopt;
    }
    skip_blanks(line);
    if (!consume(line, "=")) {
        return std::nullopt;
    }
    skip_blanks(line);
    if (!consume(line, "\"")) {
        return std::nullopt;
    }
    const auto value = quoted_value(line);
    return value ? resolved(*value, home) : std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> user_dir_in(std::string_view text,
                                                 std::string_view name,
                                                 const std::filesystem::path& home) {
    std::optional<std::filesystem::path> folder;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (auto named = folder_of_line(line, name, home)) {
            folder = std::move(named);
        }
    }
    return folder;
}

}  // namespace platform
