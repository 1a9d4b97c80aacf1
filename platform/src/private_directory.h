#pragma once

#include <filesystem>

namespace platform::detail {

// Creates the directory with mode 0700. An existing entry is accepted only when it is a real
// directory (not a symbolic link) that belongs to this user, since another user could have
// planted it; its mode is left to its owner. Throws std::runtime_error otherwise.
void make_owned_directory(const std::filesystem::path& dir);

// As make_owned_directory, and an existing directory must have mode 0700 too.
void make_private_directory(const std::filesystem::path& dir);

}  // namespace platform::detail
