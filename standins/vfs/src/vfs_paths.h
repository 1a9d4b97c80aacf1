#pragma once

// Where the caller's paths lead: '/' and '\' both separate, a path beginning with one is
// absolute, anything else resolves against the root folder.

#include <filesystem>
#include <string>
#include <string_view>

namespace vfs {

// The folder or pack file on disk, made absolute and lexically normal.
std::filesystem::path disk_path(std::string_view path, const std::filesystem::path& root);

// The place in the tree, written the way PhysicsFS names it: the absolute path without its
// leading '/' and without empty or "." parts. A ".." part stays, so PhysicsFS refuses the path
// rather than let it climb out of a mount.
std::string tree_path(std::string_view path, const std::filesystem::path& root);

}  // namespace vfs
