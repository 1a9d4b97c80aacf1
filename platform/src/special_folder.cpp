/*
 * Maps each Special_folder to a directory for the current user, following the XDG base-directory
 * variables and falling back to folders below home. Home comes from HOME, or else from the
 * password database entry of the real user id. The pictures folder is read from user-dirs.dirs in
 * the config folder through user_dir_in. It is kept only when it names an existing directory that
 * is not home itself. Each lookup gives nothing when its inputs are missing.
 */
#include "platform/special_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "environment.h"
#include "platform/user_dirs.h"

namespace platform {
namespace {

// user-dirs.dirs holds a dozen short lines; anything larger is not one.
constexpr std::uintmax_t max_user_dirs_bytes = 64 * 1024;

std::optional<std::filesystem::path> home_directory() {
    if (const auto home = detail::environment_variable("HOME")) {
        return *home;
    }
    // sysconf gives -1 when the system suggests no size, so 16384 bytes are used instead.
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A failed call, a user with no entry, or an empty home field all count as no home folder.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
        return std::nullopt;
    }
    return found->pw_dir;
}

// A relative XDG variable is invalid and ignored, as the XDG rules say.
std::optional<std::filesystem::path> xdg_folder(const char* variable,
                                                const std::filesystem::path& below_home) {
    if (const auto value = detail::environment_variable(variable);
        value && std::filesystem::path(*value).is_absolute()) {
        return *value;
    }
    // An unset or relative variable falls back to home, so XDG_CACHE_HOME unset with HOME=/home/u
    // gives /home/u/.cache.
    if (const auto home = home_directory()) {
        return *home / below_home;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> app_data_folder() {
    // A set APPDATA is taken as it stands, before XDG_CONFIG_HOME and without the absolute-path
    // check.
    if (const auto app_data = detail::environment_variable("APPDATA")) {
        return *app_data;
    }
    return xdg_folder("XDG_CONFIG_HOME", ".config");
}

std::optional<std::string> read_small_file(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    // A missing file sets the error, and the size bound keeps a stray large file out of memory.
    if (error || size > max_user_dirs_bytes) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // The text is cut to what was actually read, so a file that shrank after the size check gives
    // its shorter content.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

std::optional<std::filesystem::path> pictures_folder() {
    const auto home = home_directory();
    const auto config = xdg_folder("XDG_CONFIG_HOME", ".config");
    const auto text = config ? read_small_file(*config / "user-dirs.dirs") : std::nullopt;
    // Both are needed, because "$HOME" in the file resolves against home.
    if (!home || !text) {
        return std::nullopt;
    }
    const auto pictures = user_dir_in(*text, "PICTURES", *home);
    std::error_code error;
    // A PICTURES entry such as "$HOME/" resolves to home itself and is taken as no pictures
    // folder; a stat error counts as not a directory.
    if (!pictures || !std::filesystem::is_directory(*pictures, error) ||
        std::filesystem::equivalent(*pictures, *home, error)) {
        return std::nullopt;
    }
    return pictures;
}

}  // namespace

std::optional<std::filesystem::path> special_folder_path(Special_folder folder) {
    switch (folder) {
        case Special_folder::app_data:
            return app_data_folder();
        case Special_folder::system:
            // A fixed folder that does not depend on the environment.
            return std::filesystem::path("/usr/lib");
        case Special_folder::state:
            return xdg_folder("XDG_STATE_HOME", ".local/state");
        case Special_folder::cache:
            return xdg_folder("XDG_CACHE_HOME", ".cache");
        case Special_folder::data:
            return xdg_folder("XDG_DATA_HOME", ".local/share");
        case Special_folder::pictures:
            return pictures_folder();
    }
    // Reached only for a value that is none of the enumerators.
    return std::nullopt;
}

}  // namespace platform
