#include "command_body.h"

namespace omra_zast::zast_mediator {

std::string styled_body(const Json::Value& data) {
    Json::Value root(Json::objectValue);
    root["data"] = data;
    return Json::StyledWriter().write(root);
}

Json::Value data_member(const Json::Value& root) {
    if (!root.isObject())
        return Json::Value();
    const Json::Value& data = root["data"];
    return data.isObject() ? data : Json::Value();
}

}  // namespace omra_zast::zast_mediator
