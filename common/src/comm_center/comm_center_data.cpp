/*
 * Converts the packet to and from compact JSON through one field table that serves both
 * directions, so each key is read and written by the same member mapping.
 */
#include "comm_center/comm_center_data.h"

#include <json/json.h>

#include "comm_center/json_field.h"
#include "json/json_util.h"

namespace omra_zast::common {

namespace {

using data_field = Json_field<comm_center_data>;

// Fields are read in this order. When the text parses to an object, a missing key reads as null,
// so type becomes 0 and cmd or data become empty.
constexpr data_field fields[] = {
    json_field<comm_center_data, &comm_center_data::type>("type"),
    json_field<comm_center_data, &comm_center_data::cmd>("cmd"),
    json_field<comm_center_data, &comm_center_data::data>("data"),
};

}  // namespace

void comm_center_data::from_string(std::string_view text) {
    Json::Value value;
    if (JsonParse(text, value))
        read_json_fields<comm_center_data>(fields, *this, value);
}

std::string comm_center_data::to_string() const {
    Json::Value value;
    write_json_fields<comm_center_data>(fields, *this, value);
    return Json::FastWriter().write(value);
}

}  // namespace omra_zast::common
