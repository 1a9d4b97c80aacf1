#pragma once

#include <filesystem>

namespace platform::detail {

// Creates the directory with mode 0700. An existing entry is accepted only when it is a real
// directory (not a symbolic link) that belongs to this user and has mode 0700, since another
// user could have planted it. Throws std::runtime_error otherwise.
void make_private_directory(const std::filesystem::path& dir);

}  // namespace platform::detail
