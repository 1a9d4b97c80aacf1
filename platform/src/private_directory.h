#pragma once

#include <filesystem>

namespace platform::detail {

// Creates the directory with mode 0700, or accepts it when it already exists as a directory.
// Throws std::runtime_error otherwise.
void make_user_directory(const std::filesystem::path& dir);

// As make_user_directory, for a directory in a folder that every user can write to (/tmp):
// an existing entry is accepted only when it is a real directory (not a symbolic link) that
// belongs to this user and has mode 0700, since another user could have planted it.
void make_private_directory(const std::filesystem::path& dir);

}  // namespace platform::detail
