/*
 * Turns caller paths into disk paths with std::filesystem and into PhysicsFS tree paths by
 * splitting on either separator and rejoining with '/'.
 */
#include "vfs_paths.h"

#include <algorithm>

namespace vfs {

namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

std::string with_slashes(std::string_view path) {
    std::string result(path);
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

void append_parts(std::string_view path, std::string& tree) {
    std::size_t start = 0;
    // The <= lets the loop take the last part, and start passes the size once it is taken: "a//b"
    // yields "a", "" and "b" and the tree "a/b".
    while (start <= path.size()) {
        const auto end = std::find_if(path.begin() + start, path.end(), is_separator);
        const std::string_view part = path.substr(start, end - (path.begin() + start));
        if (!part.empty() && part != ".") {
            if (!tree.empty())
                tree.push_back('/');
            tree.append(part);
        }
        start += part.size() + 1;
    }
}

}  // namespace

std::filesystem::path disk_path(std::string_view path, const std::filesystem::path& root) {
    const std::filesystem::path given = with_slashes(path);
    return (given.is_absolute() ? given : root / given).lexically_normal();
}

std::string tree_path(std::string_view path, const std::filesystem::path& root) {
    std::string tree;
    // A relative path is prefixed with the root's parts: root /app and "Data/x" give "app/Data/x";
    // a path beginning with a separator keeps no root.
    if (path.empty() || !is_separator(path.front()))
        append_parts(root.string(), tree);
    append_parts(path, tree);
    return tree;
}

}  // namespace vfs
