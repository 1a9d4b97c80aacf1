#pragma once

// The user's named folders as xdg-user-dirs records them in "user-dirs.dirs", one line each:
// XDG_PICTURES_DIR="$HOME/Pictures" (below the home folder) or XDG_PICTURES_DIR="/abs/path".
// The file is read here rather than by running xdg-user-dir.

#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

// The folder that `text` (a user-dirs.dirs file) gives for `name` ("PICTURES" for
// XDG_PICTURES_DIR), `home` standing for "$HOME". The last line for it counts, as when a shell
// reads the file; a line of another form, or whose value is not closed, names nothing.
std::optional<std::filesystem::path> user_dir_in(std::string_view text,
                                                 std::string_view name,
                                                 const std::filesystem::path& home);

}  // namespace platform
