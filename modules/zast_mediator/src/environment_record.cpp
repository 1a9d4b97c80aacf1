/*
 * Turns the values of an environment notice into an Environment_record, reading each integer with
 * 0 as its default and each text cut to 255 bytes to match the launcher's fields.
 */
#include "environment_record.h"

#include "json/json_util.h"

namespace omra_zast::zast_mediator {
namespace {

// The launcher's record keeps texts in 256-byte fields with their terminating zero.
constexpr std::size_t longest_text = 255;

std::string read_text(const Json::Value& data, const char* name) {
    std::string text = common::JsonGetString(data, name);
    // A 300-byte text keeps its first 255 bytes; texts of 255 bytes or fewer are returned
    // unchanged.
    if (text.size() > longest_text)
        text.resize(longest_text);
    return text;
}

}  // namespace

Environment_record read_environment_record(const Json::Value& data) {
    return {.is_netbar = common::JsonGetInt(data, "is_netbar", 0),
            .netbar_id = common::JsonGetInt(data, "netbar_id", 0),
            .sub_id = read_text(data, "netbar_sub_id"),
            .rank = common::JsonGetInt(data, "zast_rank", 0),
            .name = read_text(data, "netbar_name"),
            .addon_enabled = common::JsonGetInt(data, "netbar_addon_enable", 0),
            .tool_id = read_text(data, "netbar_tool_id"),
            .tool_name = read_text(data, "netbar_tool_name")};
}

}  // namespace omra_zast::zast_mediator
