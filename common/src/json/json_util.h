#pragma once

// Typed reads of JSON members with defaults. A wrong shape is logged, never thrown. Members
// are looked up on an object; a null value counts as an object without members.

#include <json/json.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace omra_zast::common {

// Comments are allowed and any kind of value may be the root.
// Any text is safe: what does not parse answers false and leaves `value` null.
bool JsonParse(std::string_view text, Json::Value& value);

// The same reading in strict mode (the root is an object or an array, no comments), for
// texts whose form is fixed; it writes no log line. Never throws.
bool JsonParseStrict(std::string_view text, Json::Value& value);

// The named member when `value` is an object that has it, otherwise nothing. For members
// whose kind the caller tells apart itself; indexing a value of the wrong kind would throw.
const Json::Value* JsonFindMember(const Json::Value& value, std::string_view name);

// The member's text when it is a string, otherwise "".
std::string JsonGetString(const Json::Value& value, std::string_view name);

// The member when it is a signed 32-bit integer, otherwise the default.
int JsonGetInt(const Json::Value& value, std::string_view name, int default_value);

// The member when it is an unsigned 32-bit integer, or a signed one converted to unsigned
// (-5 gives 4294967291); otherwise the default.
std::uint32_t JsonGetUInt(const Json::Value& value,
                          std::string_view name,
                          std::uint32_t default_value);

// The member when it is a 32-bit integer of either sign or a signed 64-bit integer; an
// unsigned 64-bit member gives the default.
std::int64_t JsonGetInt64(const Json::Value& value,
                          std::string_view name,
                          std::int64_t default_value);

bool JsonIsInt(const Json::Value& value, std::string_view name);

// Appends the array's non-empty strings; answers whether `texts` is non-empty afterwards.
// A missing member appends nothing.
bool JsonGetStringArray(const Json::Value& value,
                        std::string_view name,
                        std::vector<std::string>* texts);

// Appends the array's 32-bit integers of either sign, skipping other elements. A missing
// member appends nothing and answers true.
bool JsonGetIntArray(const Json::Value& value, std::string_view name, std::vector<int>* numbers);

}  // namespace omra_zast::common
