#pragma once

#include <json/value.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace web_service_sim {

inline constexpr char user_setting_path[] = "/api/v1/lumora.sarto.game.GameProfile/GetUserSetting";

// A fixed answer for one path.
struct Canned_answer {
    int http_status = 200;
    std::chrono::milliseconds delay{0};
    std::string content_type = "application/json";
    std::string body;
};

// How the user-settings request is answered. Unless a raw body is given, the answer is
// {"result":{"error_code":<result_error_code>}, "settings":{"eog_stat":<eog_stat>}} with the
// settings only when result_error_code is 0, and the top-level "error_code" and
// "error_message" only when set.
struct User_setting_answer {
    int http_status = 200;
    std::chrono::milliseconds delay{0};
    int result_error_code = 0;
    Json::Value eog_stat = default_eog_stat();
    std::optional<int> error_code;
    std::optional<std::string> error_message;
    std::optional<std::string> body;

    static Json::Value default_eog_stat();
};

struct Sim_config {
    User_setting_answer user_setting;
    std::map<std::string, Canned_answer> routes;  // by exact path, before the built-in routes
};

// Reads a JSON configuration file (layout in the README). Throws std::runtime_error when the
// file cannot be read or a member has the wrong type.
Sim_config load_sim_config(const std::filesystem::path& file);

}  // namespace web_service_sim
