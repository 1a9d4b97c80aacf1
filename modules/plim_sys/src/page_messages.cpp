/*
 * Builds and reads the JSON texts between pages and plugins with jsoncpp. A request's routing
 * members are pulled into a Request_record, and the request is rewritten for the plugin. A
 * plugin's answer, or the host's own error, is turned into the compact object the page function
 * receives. Missing or mistyped members fall back to empty strings or -1 rather than failing.
 */
#include "page_messages.h"

#include <algorithm>
#include <limits>

#include "json/json_util.h"

namespace plim_ui {

namespace {

using omra_zast::common::JsonFindMember;
using omra_zast::common::JsonGetString;

// FastWriter writes the value on a single line that ends in a newline.
std::string compact(const Json::Value& value) {
    return Json::FastWriter().write(value);
}

// An answer made by the host, not by a plugin: every member written, "data" empty.
std::string error_answer(const Request_record& record,
                         std::int32_t ret_code,
                         std::string_view msg) {
    Json::Value page(Json::objectValue);
    page["seq_num"] = record.seq_num;
    page["src"] = record.src;
    page["dest"] = record.dest;
    page["retCode"] = ret_code;
    page["msg"] = std::string(msg);
    page["data"] = "";
    return compact(page);
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

// Worked cases: " -12ab" gives -12, "+" or "x" gives 0, "99999999999" stops at 2147483647 and
// "-99999999999" stops at -2147483648.
std::int32_t decimal_prefix_value(std::string_view text) {
    std::size_t position = 0;
    while (position < text.size() && is_blank(text[position])) {
        ++position;
    }
    const bool negative = position < text.size() && text[position] == '-';
    if (position < text.size() && (text[position] == '-' || text[position] == '+')) {
        ++position;
    }
    // The magnitude is capped at 2^31 after every digit, so magnitude * 10 never overflows 64
    // bits. 2^31 itself is needed for -2147483648, while a positive value is cut one lower.
    constexpr std::int64_t bound = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; position < text.size() && text[position] >= '0' && text[position] <= '9'; ++position) {
        magnitude = std::min(magnitude * 10 + (text[position] - '0'), bound);
    }
    const std::int64_t value = negative ? -magnitude : std::min(magnitude, bound - 1);
    return static_cast<std::int32_t>(value);
}

std::int32_t request_destination(const Json::Value& request) {
    const Json::Value* dest = JsonFindMember(request, "dest");
    // A string without a leading number, such as "abc", gives 0, not -1.
    return dest != nullptr && dest->isString() ? decimal_prefix_value(dest->asString()) : -1;
}

Request_record request_record(const Json::Value& request,
                              std::uint32_t object_id,
                              double request_time) {
    return {.object_id = object_id,
            .request_time = request_time,
            .seq_num = JsonGetString(request, "seq_num"),
            .src = JsonGetString(request, "src"),
            .dest = JsonGetString(request, "dest"),
            .callback_func = JsonGetString(request, "callback_func")};
}

std::string plugin_request_text(const Json::Value& request, std::int32_t destination) {
    Json::Value text(Json::objectValue);
    // Otherwise text stays an empty object. Either way, a page's own "action" member is
    // overwritten below.
    if (destination == 0 || JsonFindMember(request, "data") != nullptr) {
        text = request;
    }
    text["action"] = "request";
    return Json::StyledWriter().write(text);
}

std::string page_answer(const Json::Value& answer,
                        const std::string& seq_num,
                        const std::string& src,
                        const std::string& dest) {
    Json::Value page(Json::objectValue);
    page["seq_num"] = seq_num;
    // Unlike error_answer, src is left out when it is empty.
    if (!src.empty()) {
        page["src"] = src;
    }
    page["dest"] = dest;
    const Json::Value* ret_code = JsonFindMember(answer, "retCode");
    // A retCode that is a string or lies outside 32 bits becomes -1.
    page["retCode"] = ret_code != nullptr && ret_code->isInt() ? ret_code->asInt() : -1;
    page["msg"] = JsonGetString(answer, "msg");
    if (const Json::Value* data = JsonFindMember(answer, "data")) {
        page["data"] = *data;
    }
    return compact(page);
}

std::string plugin_missing_answer(const Request_record& record) {
    return error_answer(record, -2, "plugin is not exist!");
}

std::string refused_answer(const Request_record& record, std::string_view reason) {
    return error_answer(record, refused_ret_code, reason);
}

bool retained_answer(std::string_view text, Json::Value& answer) {
    if (!omra_zast::common::JsonParseStrict(text, answer)) {
        return false;
    }
    const Json::Value* action = JsonFindMember(answer, "action");
    // Any other action, such as "request", or a missing one, is not retained even though the parse
    // succeeded.
    return action != nullptr && action->isString() &&
           (action->asString() == "response" || action->asString() == "event");
}

std::string event_name_of(const Json::Value& answer) {
    const Json::Value* data = JsonFindMember(answer, "data");
    return data != nullptr && data->isObject() ? JsonGetString(*data, "event") : std::string();
}

}  // namespace plim_ui
