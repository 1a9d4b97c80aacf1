/*
 * Loads the simulator's JSON configuration. It parses the file, fills each answer struct from its
 * member when that member is present, keeps the struct defaults for absent keys, and collects the
 * canned routes. Type errors from the Json::Value accessors are rethrown as std::runtime_error
 * naming the file; open and parse failures already throw that type.
 */
#include "sim_config.h"

#include <json/reader.h>

#include <fstream>
#include <stdexcept>

namespace web_service_sim {

namespace {

Json::Value read_json_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + file.string());
    }
    Json::CharReaderBuilder builder;
    Json::Value root;
    std::string errors;
    // A valid document that is no object, such as an array, is refused too, and errors is then
    // empty.
    if (!Json::parseFromStream(builder, in, &root, &errors) || !root.isObject()) {
        throw std::runtime_error(file.string() + " is not a JSON object: " + errors);
    }
    return root;
}

// Json::Value throws Json::LogicError (a std::exception) when a member has the wrong type.
std::chrono::milliseconds delay_of(const Json::Value& object) {
    // An absent delay_ms gives 0.
    return std::chrono::milliseconds(object.get("delay_ms", 0).asInt());
}

Canned_answer canned_answer_of(const Json::Value& object) {
    Canned_answer answer;
    // Passing the struct's own default keeps 200 when the key is absent.
    answer.http_status = object.get("http_status", answer.http_status).asInt();
    answer.delay = delay_of(object);
    answer.content_type = object.get("content_type", answer.content_type).asString();
    answer.body = object.get("body", "").asString();
    // An absent "headers" is a null value with no member names, which gives no extra headers. The
    // names come in JsonCpp's member order, sorted by name, not the file's order.
    const Json::Value& headers = object["headers"];
    for (const auto& name : headers.getMemberNames()) {
        answer.headers.emplace_back(name, headers[name].asString());
    }
    return answer;
}

User_setting_answer user_setting_answer_of(const Json::Value& object) {
    User_setting_answer answer;
    answer.http_status = object.get("http_status", answer.http_status).asInt();
    answer.delay = delay_of(object);
    answer.result_error_code = object.get("result_error_code", 0).asInt();
    if (object.isMember("eog_stat")) {
        // Any JSON value is taken as it is and replaces the default {"base":1,"user":1}.
        answer.eog_stat = object["eog_stat"];
    }
    // Left unset when absent, so the answer then omits the top-level error_code.
    if (object.isMember("error_code")) {
        answer.error_code = object["error_code"].asInt();
    }
    if (object.isMember("error_message")) {
        answer.error_message = object["error_message"].asString();
    }
    if (object.isMember("body")) {
        answer.body = object["body"].asString();
    }
    return answer;
}

Upload_answer upload_answer_of(const Json::Value& object) {
    Upload_answer answer;
    answer.http_status = object.get("http_status", answer.http_status).asInt();
    answer.delay = delay_of(object);
    answer.error_code = object.get("error_code", 0).asInt();
    answer.omit_url = object.get("omit_url", false).asBool();
    answer.fail_first = object.get("fail_first", 0).asInt();
    if (object.isMember("body")) {
        answer.body = object["body"].asString();
    }
    return answer;
}

Snapshot_record_answer snapshot_record_answer_of(const Json::Value& object) {
    Snapshot_record_answer answer;
    answer.http_status = object.get("http_status", answer.http_status).asInt();
    answer.delay = delay_of(object);
    answer.error_code = object.get("error_code", 0).asInt();
    answer.fail_first = object.get("fail_first", 0).asInt();
    if (object.isMember("body")) {
        answer.body = object["body"].asString();
    }
    return answer;
}

}  // namespace

Json::Value User_setting_answer::default_eog_stat() {
    Json::Value eog_stat(Json::objectValue);
    eog_stat["base"] = 1;
    eog_stat["user"] = 1;
    return eog_stat;
}

Sim_config load_sim_config(const std::filesystem::path& file) {
    const Json::Value root = read_json_file(file);
    Sim_config config;
    try {
        // A missing section keeps its struct's defaults.
        if (root.isMember("get_user_setting")) {
            config.user_setting = user_setting_answer_of(root["get_user_setting"]);
        }
        if (root.isMember("upload")) {
            config.upload = upload_answer_of(root["upload"]);
        }
        if (root.isMember("save_battle_snapshot")) {
            config.snapshot_record = snapshot_record_answer_of(root["save_battle_snapshot"]);
        }
        // An absent pages_dir stays empty, which serves no pages.
        config.pages_dir = root.get("pages_dir", "").asString();
        const Json::Value& routes = root["routes"];
        // Each member name of "routes" is an exact request path.
        for (const auto& path : routes.getMemberNames()) {
            config.routes[path] = canned_answer_of(routes[path]);
        }
    } catch (const Json::Exception& error) {
        throw std::runtime_error(file.string() + ": " + error.what());
    }
    return config;
}

}  // namespace web_service_sim
