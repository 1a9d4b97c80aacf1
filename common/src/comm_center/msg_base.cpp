/*
 * Bridges a message's declared field list and JSON. Parsing text goes through from_json and
 * writing goes through to_json, and both are driven by fields() and the shared field helpers.
 */
#include "comm_center/msg_base.h"

#include "json/json_util.h"

namespace omra_zast::common {

void msg_base::from_json(const Json::Value& value) {
    read_json_fields(fields(), *this, value);
}

void msg_base::from_string(std::string_view text) {
    Json::Value value;
    if (JsonParse(text, value))
        from_json(value);
}

std::string& msg_base::to_string(std::string& out) const {
    Json::Value value;
    to_json(value);
    out = Json::FastWriter().write(value);
    return out;
}

void msg_base::to_json(Json::Value& value) const {
    write_json_fields(fields(), *this, value);
}

}  // namespace omra_zast::common
