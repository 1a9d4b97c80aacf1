/*
 * Reads the answers from "LMLogin.ini" in the folder the library was loaded from, going through
 * the ini helpers key by key on each call. Missing keys fall back to empty strings and zeros.
 */
#include "login_settings.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>

#include "platform/ini_file.h"

namespace lmlogin {

namespace {

constexpr char settings_file_name[] = "LMLogin.ini";
constexpr char section[] = "LMLogin";
constexpr std::size_t token_size = 4096;

// The folder this library was loaded from, whatever the caller's current directory.
std::filesystem::path settings_file() {
    // dladdr on a function of this library gives the library's own file path; if that fails, an
    // empty path is returned.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&read_login_settings), &info) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    return std::filesystem::path(info.dli_fname).parent_path() / settings_file_name;
}

// Any non-zero value turns a switch on; a missing key reads as 0, which means off.
bool switch_on(std::string_view key, const std::filesystem::path& file) {
    return platform::get_private_profile_int(section, key, 0, file) != 0;
}

}  // namespace

Login_settings read_login_settings() {
    const std::filesystem::path file = settings_file();
    Login_settings settings;
    settings.web_token =
        platform::get_private_profile_string(section, "web_token", "", file, token_size);
    settings.temp_token =
        platform::get_private_profile_string(section, "temp_token", "", file, token_size);
    // A negative delay becomes 0 through std::max.
    settings.temp_token_delay = std::chrono::milliseconds(
        std::max(0, platform::get_private_profile_int(section, "temp_token_delay_ms", 0, file)));
    settings.fail_init = switch_on("fail_init", file);
    settings.fail_use_account = switch_on("fail_use_account", file);
    settings.refuse_temp_token = switch_on("refuse_temp_token", file);
    settings.no_web_token = switch_on("no_web_token", file);
    // A negative value wraps when cast, so -1 becomes 4294967295.
    settings.temp_token_error = static_cast<std::uint32_t>(
        platform::get_private_profile_int(section, "temp_token_error", 0, file));
    return settings;
}

}  // namespace lmlogin
