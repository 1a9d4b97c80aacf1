#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// An XDG variable counts only when it holds an absolute path; otherwise its fallback below the
// home folder ($HOME, else the password entry's) is used.
enum class Special_folder {
    app_data,  // $APPDATA, else $XDG_CONFIG_HOME, else ~/.config
    system,    // /usr/lib
    state,     // $XDG_STATE_HOME, else ~/.local/state
    cache,     // $XDG_CACHE_HOME, else ~/.cache
    data,      // $XDG_DATA_HOME, else ~/.local/share
    // What `xdg-user-dir PICTURES` names, read from user-dirs.dirs in $XDG_CONFIG_HOME (else
    // ~/.config); nothing when no line names it, when it is the home folder itself (xdg-user-dir's
    // answer for "no such folder") or when it does not exist.
    pictures,
};

std::optional<std::filesystem::path> special_folder_path(Special_folder folder);

}  // namespace platform
