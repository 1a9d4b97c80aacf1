/*
 * Builds the user-settings answer as JSON: a configured raw body is sent as is, otherwise
 * result.error_code, settings.eog_stat only when that code is 0, and the optional top-level
 * error_code and error_message are written without indentation.
 */
#include <json/writer.h>

#include "sim_routes.h"

namespace web_service_sim {

Sim_response answer_user_setting(const User_setting_answer& answer) {
    Sim_response response;
    response.status = answer.http_status;
    response.delay = answer.delay;
    response.content_type = "application/json";
    if (answer.body) {
        response.body = *answer.body;
        return response;
    }
    Json::Value root(Json::objectValue);
    root["result"]["error_code"] = answer.result_error_code;
    if (answer.result_error_code == 0) {
        root["settings"]["eog_stat"] = answer.eog_stat;
    }
    if (answer.error_code) {
        root["error_code"] = *answer.error_code;
    }
    if (answer.error_message) {
        root["error_message"] = *answer.error_message;
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    response.body = Json::writeString(writer, root);
    return response;
}

}  // namespace web_service_sim
