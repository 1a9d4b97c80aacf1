#include "crash_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/private_files.h"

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

}  // namespace

std::optional<std::filesystem::path> make_crash_directory() {
    const auto state = state_home();
    if (!state)
        return std::nullopt;
    const std::filesystem::path ours = std::filesystem::path("velk_helper") / "crash";
    if (!platform::make_private_directories(*state, ours))
        return std::nullopt;
    return *state / ours;
}

}  // namespace crash_report
