#pragma once

// The strict JSON reading of page requests and plugin answers: the root is an object or an
// array, no comments. Never throws.

#include <json/json.h>

#include <string_view>

namespace plim_ui {

// False, with `value` null, when the text is not strict JSON.
bool parse_strict_json(std::string_view text, Json::Value& value);

}  // namespace plim_ui
