/*
 * Builds the headers, form fields and JSON body for the uploader's two requests: the multipart
 * picture upload and the battle-snapshot record. Both requests share the cookie, caller and
 * Referer headers and differ only in their content type line.
 */
#include "upload/snapshot_upload_requests.h"

#include <json/value.h>
#include <json/writer.h>

namespace omra_zast::mira_plugin {

namespace {

constexpr char caller_header[] = "krpc-caller:lumora.sarto.client.Ostrel";
constexpr int ostrel_game_id = 2001715;

std::vector<std::string> headers(const std::string& cookie_header,
                                 const Web_addresses& web,
                                 const char* content_type_line) {
    // In order: the login cookie header, the fixed caller header, the Referer from site_root, then
    // the content type.
    return {cookie_header, caller_header, "Referer:" + web.site_root, content_type_line};
}

std::string compact(const Json::Value& value) {
    // Json::FastWriter writes the value on one line and ends it with a newline, which stays in the
    // result.
    return Json::FastWriter().write(value);
}

}  // namespace

Form_sections upload_text_sections(const snapshot_upload_data& record) {
    return {{"app_id", "ostrel"}, {"md5", record.md5}, {"type", std::to_string(record.type)}};
}

std::string describe_sections(const Form_sections& sections) {
    std::string text;
    for (const auto& [name, value] : sections)
        text += "key:" + name + "value:" + value + ";";
    return text;
}

std::vector<std::string> upload_headers(const std::string& cookie_header,
                                        const Web_addresses& web) {
    return headers(cookie_header, web, "Content-Type:multipart/form-data");
}

std::vector<std::string> record_headers(const std::string& cookie_header,
                                        const Web_addresses& web) {
    return headers(cookie_header, web, "Content-Type:application/json;charset=utf-8");
}

std::string snapshot_record_body(const snapshot_upload_data& record,
                                 const std::string& picture_url) {
    Json::Value exdata(Json::objectValue);
    exdata["game_time"] = 0;
    exdata["game_type"] = record.mode_code;
    exdata["hero_id"] = record.hero_code;
    exdata["map_id"] = record.map_code;

    Json::Value snapshot(Json::objectValue);
    snapshot["battle_id"] = "";
    // exdata is nested as a JSON string holding compact JSON, not as an object. game_time is
    // always 0 and battle_id always empty.
    snapshot["exdata"] = compact(exdata);
    snapshot["file_url"] = picture_url;
    // The kill count shown in the snapshot.
    snapshot["type"] = record.type;

    Json::Value body(Json::objectValue);
    body["game_id"] = ostrel_game_id;
    body["snapshot"] = snapshot;
    return compact(body);
}

}  // namespace omra_zast::mira_plugin
