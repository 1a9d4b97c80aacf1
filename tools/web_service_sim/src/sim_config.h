#pragma once

#include <json/value.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace web_service_sim {

inline constexpr char user_setting_path[] = "/api/v1/lumora.sarto.game.GameProfile/GetUserSetting";
inline constexpr char picture_upload_path[] = "/api/v1/lumora.platform.game.Picture/Upload";
inline constexpr char save_battle_snapshot_path[] =
    "/api/v1/lumora.sarto.game.BattleSnapshot/SaveBattleSnapshot";
inline constexpr char md5_check_list_path[] = "/hobr/zast/ostrel_helper/img/md5_check.json";

// A fixed answer for one path.
struct Canned_answer {
    int http_status = 200;
    std::chrono::milliseconds delay{0};
    std::string content_type = "application/json";
    std::string body;
    // Further header lines, in order (a redirect's Location, a Content-Disposition).
    std::vector<std::pair<std::string, std::string>> headers;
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

// How picture uploads are answered. Unless a raw body is given, the answer is the service's
// single-quoted JSON {'Result':{'error_code':<error_code>},'url':'<picture url>'}, with the
// url only when error_code is 0 and omit_url is off. The first fail_first uploads are
// answered with HTTP 500 "status 500" instead.
struct Upload_answer {
    int http_status = 200;
    std::chrono::milliseconds delay{0};
    int error_code = 0;
    bool omit_url = false;
    int fail_first = 0;
    std::optional<std::string> body;
};

// How battle-snapshot records are answered: {"result":{"error_code":<error_code>}} unless a
// raw body is given; the first fail_first records with HTTP 500 "status 500" instead.
struct Snapshot_record_answer {
    int http_status = 200;
    std::chrono::milliseconds delay{0};
    int error_code = 0;
    int fail_first = 0;
    std::optional<std::string> body;
};

struct Sim_config {
    User_setting_answer user_setting;
    Upload_answer upload;
    Snapshot_record_answer snapshot_record;
    // Where uploaded pictures are stored; empty: they are not kept.
    std::filesystem::path upload_dir;
    // The file served as the overlay check list; empty: that path is not found.
    std::filesystem::path md5_check_list;
    // The folder served under /pages/; empty: no pages.
    std::filesystem::path pages_dir;
    std::map<std::string, Canned_answer> routes;  // by exact path, before the built-in routes
};

// Reads a JSON configuration file (layout in the README). Throws std::runtime_error when the
// file cannot be read or a member has the wrong type.
Sim_config load_sim_config(const std::filesystem::path& file);

}  // namespace web_service_sim
