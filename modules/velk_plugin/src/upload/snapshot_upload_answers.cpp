/*
 * Turns the web service's JSON answers to the picture upload and to the battle-snapshot record
 * into error codes, logging each failure. Transport failures and unreadable record answers become
 * the two reserved codes from the header, so the caller can handle them like any code the service
 * refused.
 */
#include "upload/snapshot_upload_answers.h"

#include "json/json_util.h"
#include "logging/log.h"
#include "upload/snapshot_upload_echo.h"

namespace omra_zast::mira_plugin {

namespace {

constexpr int unknown_error = -1;

// Falls back to "retCode" when "Result" is missing, lacks "error_code", or holds -1 there. For
// example, {"Result":{"error_code":5}} gives 5, {"retCode":0} gives 0, and an answer with neither
// gives -1.
int upload_error_code(const Json::Value& root) {
    const Json::Value* result = common::JsonFindMember(root, "Result");
    const int code = result != nullptr ? common::JsonGetInt(*result, "error_code", unknown_error)
                                       : unknown_error;
    return code != unknown_error ? code : common::JsonGetInt(root, "retCode", unknown_error);
}

// Only checks that the member exists on an object; its type is checked by the caller.
bool has_error_code(const Json::Value* result) {
    return result != nullptr && result->isObject() &&
           common::JsonFindMember(*result, "error_code") != nullptr;
}

}  // namespace

Upload_answer read_upload_answer(const std::string& body) {
    Json::Value root;
    if (!common::JsonParse(body, root)) {
        VLOG(error, "on_upload_snapshot_res, response json parse error");
        return {};
    }
    // The URL is read only on success, so a refused upload carries an empty picture_url.
    Upload_answer answer{upload_error_code(root), {}};
    if (answer.error_code == 0)
        answer.picture_url = common::JsonGetString(root, "url");
    return answer;
}

int read_record_answer(const http_util::http_res& response) {
    // A nonzero status and any HTTP code other than 200 are treated the same: the answer never
    // arrived usefully.
    if (response.status != 0 || response.http_code != 200) {
        VLOG(error, "on_save_snapshot_info_res, failed, status:%d, http_code:%u", response.status,
             static_cast<unsigned>(response.http_code));
        return record_transfer_failed;
    }
    echo_upload_line("请求结果：", response.rsp_data);
    VLOG(notice, "on_save_snapshot_info_res, rsp_data:%s", response.rsp_data.c_str());
    Json::Value root;
    if (!common::JsonParse(response.rsp_data, root)) {
        VLOG(error, "on_save_snapshot_info_res, parse json failed");
        return record_answer_unreadable;
    }
    const Json::Value* result = common::JsonFindMember(root, "result");
    if (!has_error_code(result)) {
        VLOG(error, "on_save_snapshot_info_res, invalid result field");
        return record_answer_unreadable;
    }
    // Text, a fraction or a number beyond 32 bits says nothing of success: the record is sent
    // again, as for any code the service did not accept.
    if (!common::JsonIsInt(*result, "error_code")) {
        VLOG(error,
             "on_save_snapshot_info_res, invalid result field, error_code is not an integer");
        return record_answer_unreadable;
    }
    const int code = common::JsonGetInt(*result, "error_code", 0);
    if (code != 0)
        VLOG(error, "on_save_snapshot_info_res, server return error, error_code:%u",
             static_cast<unsigned>(code));
    return code;
}

}  // namespace omra_zast::mira_plugin
