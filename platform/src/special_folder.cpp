#include "platform/special_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "environment.h"

namespace platform {
namespace {

std::optional<std::filesystem::path> home_directory() {
    if (const auto home = detail::environment_variable("HOME")) {
        return *home;
    }
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
        return std::nullopt;
    }
    return found->pw_dir;
}

std::optional<std::filesystem::path> app_data_folder() {
    if (const auto app_data = detail::environment_variable("APPDATA")) {
        return *app_data;
    }
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the XDG rules say.
    if (const auto config = detail::environment_variable("XDG_CONFIG_HOME");
        config && std::filesystem::path(*config).is_absolute()) {
        return *config;
    }
    if (const auto home = home_directory()) {
        return *home / ".config";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> special_folder_path(Special_folder folder) {
    switch (folder) {
        case Special_folder::app_data:
            return app_data_folder();
        case Special_folder::system:
            return std::filesystem::path("/usr/lib");
    }
    return std::nullopt;
}

}  // namespace platform
