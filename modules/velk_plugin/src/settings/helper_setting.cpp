/*
 * Holds the two halves of the end-of-game statistics switch and fills them from three places. The
 * local JSON file goes through getConfigFromFile. JSON passed to getConfigFromJSON is read loosely
 * through truthy and touches only the user value. The web service's answer reaches
 * onGetConfigFromServerRsp and take_eog_stat through the HTTP client's callback and is read
 * strictly as JSON integers. Each parsing step catches exceptions and logs them, leaving the
 * values as they were.
 */
#include "settings/helper_setting.h"

#include <exception>
#include <fstream>
#include <iterator>
#include <memory>

#include "app/module_names.h"
#include "http_client/http_client.h"
#include "http_client/http_task.h"
#include "json/json_util.h"
#include "logging/log.h"
#include "login_mgr/ilogin_mgr.h"
#include "sys/sys_utils.h"
#include "text/text_convert.h"

namespace omra_zast::mira_plugin {

namespace {

constexpr char settings_file_path[] = "/varnel/velk_helper/velk_helper_setting.json";
constexpr char user_setting_path[] = "/api/v1/lumora.sarto.game.GameProfile/GetUserSetting";
constexpr int request_timeout_seconds = 10;

// A missing folder or an unreadable file gives empty text.
std::string read_settings_file() {
    // Exceptions while finding the folder or converting its name are caught. An unopened stream
    // yields no characters, so the result is empty then too.
    try {
        std::string folder;
        common::to_utf8(common::get_special_folder("APPDATA"), folder);
        std::ifstream file(folder + settings_file_path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    } catch (const std::exception&) {
        return {};
    }
}

// Numbers count when not zero, texts, arrays and objects when not empty, null never.
bool truthy(const Json::Value& value) {
    // 0, "", [] and {} give false; 1, "0" and true give true.
    switch (value.type()) {
        case Json::nullValue:
            return false;
        case Json::intValue:
            return value.asLargestInt() != 0;
        case Json::uintValue:
            return value.asLargestUInt() != 0;
        case Json::realValue:
            return value.asDouble() != 0;
        case Json::stringValue:
            return !value.asString().empty();
        case Json::booleanValue:
            return value.asBool();
        case Json::arrayValue:
        case Json::objectValue:
            return value.size() != 0;
    }
    // Reached only by a type the switch does not list.
    return false;
}

// Only a JSON integer: a boolean, a text or a number with a fraction is not one.
bool is_integer(const Json::Value& value) {
    // A boolean false or a real 0.0 fails here, so such a server value is treated as not given
    // rather than as zero.
    return value.type() == Json::intValue || value.type() == Json::uintValue;
}

// For a value that is_integer accepts.
bool is_nonzero_integer(const Json::Value& value) {
    // An unsigned value is read as unsigned, so values beyond the signed range are read in their
    // own type.
    return value.type() == Json::uintValue ? value.asLargestUInt() != 0 : value.asLargestInt() != 0;
}

bool is_object_or_null(const Json::Value& value) {
    return value.isObject() || value.isNull();
}

// Nothing to ask without the service's address.
std::string request_url(const Web_addresses& web) {
    return web.service_url.empty() ? std::string() : web.service_url + user_setting_path;
}

std::string request_body() {
    Json::Value body(Json::objectValue);
    body["app_id"] = "mok1015";
    body["from_src"] = "lumora_client";
    // Appending to the absent member makes "keys" a one-element array.
    body["keys"].append("eog_stat");
    body["name"] = "velk.json";
    return Json::FastWriter().write(body);
}

}  // namespace

helper_setting::helper_setting(const common::Component_registry& registry) : registry_(registry) {}

void helper_setting::reset() {
    user_value_ = true;
    server_value_ = false;
}

void helper_setting::set_web_addresses(Web_addresses addresses) {
    web_ = std::move(addresses);
}

void helper_setting::getConfigFromFile() {
    // The text is logged before parsing, so an unreadable file shows as an empty line.
    const std::string text = read_settings_file();
    VLOG(notice, "getConfigFromFile, config json_str content: %s", text.c_str());
    try {
        Json::Value root;
        if (!common::JsonParse(text, root)) {
            VLOG(error, "getConfigFromFile, parse json failed");
            return;
        }
        getConfigFromJSON(root);
    } catch (const std::exception& error) {
        VLOG(error, "getConfigFromFile, exception: %s", error.what());
    } catch (...) {
        VLOG(error, "getConfigFromFile, unknown exception");
    }
}

void helper_setting::getConfigFromJSON(const Json::Value& value) {
    try {
        // A missing member leaves the user value as it was; a present one of any type overwrites
        // it.
        if (const Json::Value* eog_stat = common::JsonFindMember(value, "eog_stat"))
            user_value_ = truthy(*eog_stat);
        VLOG(notice, "getConfigFromJSON done, eog_stat: %d", user_value_ ? 1 : 0);
    } catch (const std::exception& error) {
        VLOG(error, "getConfigFromJSON, exception: %s", error.what());
    }
}

void helper_setting::getConfigFromServer() {
    using http_util::Http_task;
    const std::string body = request_body();
    // A POST of the body that keeps the answer; TLS is verified, as the request carries the
    // player's ticket.
    std::unique_ptr<Http_task> task = Http_task::create(request_url(web_), body);
    if (task)
        task->set_method(Http_task::Method::post).set_timeout(request_timeout_seconds);
    VLOG(notice, "getConfigFromServer, req content: %s", body.c_str());

    // Without the login manager this returns before start_task, so the prepared task is dropped
    // and no request goes out.
    const auto login = common::find_component_as<login_mgr::ILogin_mgr>(
        common::module_names::login_mgr, registry_);
    if (!login) {
        VLOG(error, "getConfigFromServer, query ILogin_mgr fail");
        return;
    }
    if (task) {
        // The ticket cookie authenticates the player. The callback captures this, so this object
        // must still exist when the answer arrives.
        task->set_headers({login->GetTicketCookieHeader(),
                           "Content-Type:application/json;charset=utf-8",
                           "Referer:" + web_.site_root})
            .set_callback([this](const http_util::http_res& response) {
                onGetConfigFromServerRsp(response);
            });
    }
    // A zero result is logged as a failure to start.
    if (http_util::get_http_client().start_task(task) == 0)
        VLOG(error, "getConfigFromServer, start httptask fail");
}

void helper_setting::onGetConfigFromServerRsp(const http_util::http_res& response) {
    // status is the transport result and http_code the HTTP status; anything but 0 and 200 stops
    // here and logs the body as the error text.
    if (response.status != 0 || response.http_code != 200) {
        VLOG(error, "onGetConfigFromServerRsp, failed, status:%d, url:%s, http_code:%u, err_msg:%s",
             response.status, response.url.c_str(), static_cast<unsigned>(response.http_code),
             response.rsp_data.c_str());
        return;
    }
    VLOG(notice, "onGetConfigFromServerRsp, rsp_data:%s", response.rsp_data.c_str());
    try {
        Json::Value root;
        if (!common::JsonParse(response.rsp_data, root)) {
            VLOG(error, "onGetConfigFromServerRsp, parse json failed");
            return;
        }
        const Json::Value* result = common::JsonFindMember(root, "result");
        if (result == nullptr) {
            VLOG(error, "onGetUserSettingRsp, return empty");
            return;
        }
        const Json::Value* error_code = common::JsonFindMember(*result, "error_code");
        // Success needs result.error_code to be present and an integer zero. For example, 0 takes
        // the settings, while "0", 0.0 or a missing code fall through to the error branches.
        if (error_code != nullptr && is_integer(*error_code) && !is_nonzero_integer(*error_code)) {
            take_eog_stat(root);
        } else if (common::JsonFindMember(root, "error_code") != nullptr &&
                   common::JsonFindMember(root, "error_message") != nullptr) {
            // A failed answer can carry error_code and error_message at the top level instead;
            // they are logged with -1 and empty text as fallbacks.
            VLOG(error, "onGetUserSettingRsp, return error, error_code: %d, error_msg: %s",
                 common::JsonGetInt(root, "error_code", -1),
                 common::JsonGetString(root, "error_message").c_str());
        } else {
            VLOG(error, "onGetUserSettingRsp, return result error");
        }
    } catch (const std::exception& error) {
        VLOG(error, "onGetUserSettingRsp, exception: %s", error.what());
    }
}

void helper_setting::take_eog_stat(const Json::Value& root) {
    const Json::Value* settings = common::JsonFindMember(root, "settings");
    // settings must exist and be an object or null; anything else stops before either value
    // changes.
    if (settings == nullptr || !is_object_or_null(*settings)) {
        VLOG(error, "onGetUserSettingRsp, return value struct is not correct");
        return;
    }
    const Json::Value* eog_stat = common::JsonFindMember(*settings, "eog_stat");
    // A missing or non-object eog_stat returns silently and keeps both values.
    if (eog_stat == nullptr || !is_object_or_null(*eog_stat))
        return;
    const Json::Value* base = common::JsonFindMember(*eog_stat, "base");
    // base changes the server value only when it is an integer, 1 on and 0 off; otherwise the
    // earlier value stays.
    if (base != nullptr && is_integer(*base))
        server_value_ = is_nonzero_integer(*base);
    const Json::Value* user = common::JsonFindMember(*eog_stat, "user");
    // user defaults to on: absent or non-integer gives true, so only an integer 0 turns it off.
    user_value_ = user == nullptr || !is_integer(*user) || is_nonzero_integer(*user);
    VLOG(notice, "onGetUserSettingRsp, eog_stat, server: %d, user: %d", server_value_ ? 1 : 0,
         user_value_ ? 1 : 0);
}

helper_setting& get_helper_setting() {
    // Created on the first call under the language's rule for local statics and never deleted, so
    // no destructor runs at exit.
    static helper_setting* const settings = new helper_setting();
    return *settings;
}

}  // namespace omra_zast::mira_plugin
