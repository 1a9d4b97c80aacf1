#include "crash_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace crash_report {
namespace {

std::optional<std::filesystem::path> home_directory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
        return std::filesystem::path(home);
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return std::filesystem::path(entry->pw_dir);
    return std::nullopt;
}

// A relative $XDG_STATE_HOME is invalid and ignored, as the base-directory rules say.
std::optional<std::filesystem::path> state_home() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/')
        return std::filesystem::path(state);
    const auto home = home_directory();
    if (!home)
        return std::nullopt;
    return *home / ".local" / "state";
}

bool make_private_directory(const std::filesystem::path& directory) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error)
        return false;
    std::filesystem::permissions(directory, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    return !error;
}

}  // namespace

std::optional<std::filesystem::path> make_crash_directory() {
    const auto state = state_home();
    if (!state)
        return std::nullopt;
    const std::filesystem::path ours = *state / "velk_helper";
    if (!make_private_directory(ours) || !make_private_directory(ours / "crash"))
        return std::nullopt;
    return ours / "crash";
}

}  // namespace crash_report
