/*
 * Finds the platform's state folder, creates "velk_helper/crash" inside it with private
 * permissions, and returns the full path, or nothing if either step fails.
 */
#include "crash_directory.h"

#include "platform/private_files.h"
#include "platform/special_folder.h"

namespace crash_report {

std::optional<std::filesystem::path> make_crash_directory() {
    const auto state = platform::special_folder_path(platform::Special_folder::state);
    if (!state)
        return std::nullopt;
    const std::filesystem::path ours = std::filesystem::path("velk_helper") / "crash";
    if (!platform::make_private_directories(*state, ours))
        return std::nullopt;
    return *state / ours;
}

}  // namespace crash_report
