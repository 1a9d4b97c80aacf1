#pragma once

#include <filesystem>
#include <optional>

namespace platform {

enum class Special_folder {
    app_data,  // $APPDATA, else $XDG_CONFIG_HOME, else ~/.config
    system,    // /usr/lib
};

std::optional<std::filesystem::path> special_folder_path(Special_folder folder);

}  // namespace platform
