/*
 * Writes a command body by putting the values under "data" in jsoncpp's styled form, and reads
 * that member back only when it is an object.
 */
#include "command_body.h"

#include "json/json_util.h"

namespace omra_zast::zast_mediator {

std::string styled_body(const Json::Value& data) {
    Json::Value root(Json::objectValue);
    root["data"] = data;
    return Json::StyledWriter().write(root);
}

Json::Value data_member(const Json::Value& root) {
    const Json::Value* data = common::JsonFindMember(root, "data");
    return data != nullptr && data->isObject() ? *data : Json::Value();
}

}  // namespace omra_zast::zast_mediator
