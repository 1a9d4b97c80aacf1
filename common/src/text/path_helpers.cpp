/*
 * Splits paths into root name, parent and file name by working on character positions. The
 * templated helpers build on one another: where the root name ends, then where the relative part
 * starts after the root's separators, then where the file name starts, and the public functions
 * cut the string at those positions. The UTF-8 entry points first check that the text converts to
 * UTF-16 and then cut the original bytes.
 */
#include "text/path_helpers.h"

#include <algorithm>
#include <filesystem>

#include "text/text_convert.h"

namespace omra_zast::common {

namespace {

template <typename Char>
bool is_separator(Char c) {
    return c == Char('/') || c == Char('\\');
}

template <typename Char>
bool is_drive_letter(Char c) {
    return (c >= Char('A') && c <= Char('Z')) || (c >= Char('a') && c <= Char('z'));
}

template <typename Char>
bool has_drive(std::basic_string_view<Char> path) {
    return path.size() >= 2 && is_drive_letter(path[0]) && path[1] == Char(':');
}

// "\\server", "\\?" and "\\.": two separators and a name, up to the next separator.
template <typename Char>
bool has_network_prefix(std::basic_string_view<Char> path) {
    return path.size() >= 3 && is_separator(path[0]) && is_separator(path[1]) &&
           !is_separator(path[2]);
}

template <typename Char>
std::size_t root_name_end(std::basic_string_view<Char> path) {
    if (has_drive(path)) {
        return 2;
    }
    if (has_network_prefix(path)) {
        // For "\\server\share" the scan starts after the two leading separators and stops at index
        // 8, so the root name is "\\server"; with no further separator the root name runs to the
        // end of the path.
        const auto next = std::find_if(path.begin() + 2, path.end(), is_separator<Char>);
        return static_cast<std::size_t>(next - path.begin());
    }
    return 0;
}

// Where the relative part starts: after the root name and the root directory's separators.
template <typename Char>
std::size_t relative_path_start(std::basic_string_view<Char> path) {
    const auto root_end = path.begin() + root_name_end(path);
    // A whole run of separators is skipped: "D:\\a" and "D:\a" both start their relative part at
    // the "a", and "D:a" starts it at 2.
    const auto relative = std::find_if_not(root_end, path.end(), is_separator<Char>);
    return static_cast<std::size_t>(relative - path.begin());
}

template <typename Char>
std::size_t file_name_start(std::basic_string_view<Char> path) {
    const std::size_t relative = relative_path_start(path);
    const auto last_separator = std::find_if(path.rbegin(), path.rend(), is_separator<Char>);
    // When no separator is found the reverse search stops at rend and this gives 0; otherwise it
    // is the index just after the last separator.
    const auto after_separator = static_cast<std::size_t>(path.rend() - last_separator);
    // The max keeps a root out of the file name: for "\\server" the last separator is at 1 but the
    // relative part starts at 8, so the name is empty.
    return std::max(relative, after_separator);
}

template <typename Char>
bool file_name_part(std::basic_string_view<Char> path, std::basic_string<Char>& file_name) {
    file_name = path.substr(file_name_start(path));
    return !file_name.empty();
}

template <typename Char>
bool parent_part(std::basic_string_view<Char> path, std::basic_string<Char>& parent) {
    const std::size_t relative = relative_path_start(path);
    std::size_t end = path.size();
    // When the path is only a root, or a root and its separators, end stays at the full length and
    // the path is its own parent.
    if (relative < path.size()) {
        end = file_name_start(path);
        // Trimming stops at the relative start, so "D:\f.txt" keeps "D:\" while "D:\dir\f.txt"
        // gives "D:\dir"; a bare "f.txt" leaves nothing and fails.
        while (end > relative && is_separator(path[end - 1])) {
            --end;
        }
    }
    parent = path.substr(0, end);
    return !parent.empty();
}

template <typename Char>
bool is_absolute(std::basic_string_view<Char> path) {
    // A drive counts only with a separator after it, and a leading backslash counts only when
    // doubled into a network prefix.
    const bool drive_and_separator = has_drive(path) && path.size() > 2 && is_separator(path[2]);
    return drive_and_separator || has_network_prefix(path) ||
           (!path.empty() && path[0] == Char('/'));
}

bool converts(std::string_view utf8) {
    // Only the success of the conversion matters; the UTF-16 text is discarded.
    std::u16string ignored;
    return from_utf8(utf8, ignored);
}

}  // namespace

// The UTF-8 forms take the path apart in place: separators are single bytes in UTF-8, and a
// round trip through UTF-16 would alter the characters that the converters do not keep.
bool file_name_of(std::string_view path, std::string& file_name) {
    return converts(path) && file_name_part(path, file_name);
}

bool file_name_of(std::u16string_view path, std::u16string& file_name) {
    return file_name_part(path, file_name);
}

bool parent_path_of(std::string_view path, std::string& parent) {
    return converts(path) && parent_part(path, parent);
}

bool parent_path_of(std::u16string_view path, std::u16string& parent) {
    return parent_part(path, parent);
}

bool resolve_beside(std::string_view absolute_path,
                    std::string_view relative_path,
                    std::string& result) {
    if (!converts(absolute_path) || !converts(relative_path) || !is_absolute(absolute_path) ||
        !parent_part(absolute_path, result)) {
        return false;
    }
    // The parent of an absolute path keeps its root, so it is never empty here; "D:\f.txt" with
    // "g.ini" gives "D:\g.ini", and "D:\dir\f.txt" gives "D:\dir/g.ini".
    if (!is_separator(result.back())) {
        result += '/';
    }
    result += relative_path;
    return true;
}

bool path_exists(std::u16string_view path) {
    std::string utf8;
    to_utf8(path, utf8);
    std::error_code error;
    // The error_code overload turns a failed lookup into false instead of an exception.
    return std::filesystem::exists(utf8, error);
}

}  // namespace omra_zast::common
