#pragma once

// The launcher's account of where the player sits (an internet café or not, and its
// management tool), as "sys_notify_zast_environment" sends it.

#include <json/json.h>

#include <string>

namespace omra_zast::zast_mediator {

struct Environment_record {
    int is_netbar = 0;
    int netbar_id = 0;
    std::string sub_id;
    int rank = 0;
    std::string name;
    int addon_enabled = 0;
    std::string tool_id;
    std::string tool_name;
};

// Missing or mistyped values are 0 or empty; texts keep at most their first 255 bytes.
Environment_record read_environment_record(const Json::Value& data);

}  // namespace omra_zast::zast_mediator
