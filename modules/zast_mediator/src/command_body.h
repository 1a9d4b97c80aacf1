#pragma once

// Launcher command bodies: the command's values travel in the member "data" of a JSON
// object, written in jsoncpp's styled form.

#include <json/json.h>

#include <string>

namespace omra_zast::zast_mediator {

// {"data": data} in the styled form: 3-space indentation, one closing newline.
std::string styled_body(const Json::Value& data);

// The member "data" when it is an object; otherwise a null value, from which every typed
// read answers its default.
Json::Value data_member(const Json::Value& root);

}  // namespace omra_zast::zast_mediator
