#include "comm_center/json_field.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace omra_zast::common {

namespace {

// The leading decimal number of a text, as atoi reads it, held to the 32-bit range.
std::int32_t int32_from_text(const std::string& text) {
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

template <typename Integer>
bool real_fits(double real) {
    return std::isfinite(real) &&
           real >= static_cast<double>(std::numeric_limits<Integer>::min()) &&
           real < std::ldexp(1.0, std::numeric_limits<Integer>::digits);
}

}  // namespace

void read_json_field(const Json::Value& member, std::string& field) {
    if (member.isString())
        field = member.asString();
    else if (member.type() == Json::intValue)
        field = std::to_string(member.asInt64());
    else
        field.clear();
}

void read_json_field(const Json::Value& member, std::int32_t& field) {
    switch (member.type()) {
        case Json::stringValue:
            field = int32_from_text(member.asString());
            return;
        case Json::booleanValue:
            field = member.asBool() ? 1 : 0;
            return;
        case Json::intValue:
        case Json::uintValue:
            field = member.isInt() ? member.asInt() : 0;
            return;
        case Json::realValue:
            field = real_fits<std::int32_t>(member.asDouble())
                        ? static_cast<std::int32_t>(member.asDouble())
                        : 0;
            return;
        default:
            field = 0;
    }
}

void read_json_field(const Json::Value& member, std::uint64_t& field) {
    switch (member.type()) {
        case Json::stringValue:
            field = std::strtoull(member.asString().c_str(), nullptr, 10);
            return;
        case Json::booleanValue:
            field = member.asBool() ? 1 : 0;
            return;
        case Json::intValue:
        case Json::uintValue:
            field = member.isUInt64() ? member.asUInt64() : 0;
            return;
        case Json::realValue:
            field = real_fits<std::uint64_t>(member.asDouble())
                        ? static_cast<std::uint64_t>(member.asDouble())
                        : 0;
            return;
        default:
            field = 0;
    }
}

void write_json_field(const std::string& field, Json::Value& member) {
    member = field;
}

void write_json_field(std::int32_t field, Json::Value& member) {
    member = Json::Int(field);
}

void write_json_field(std::uint64_t field, Json::Value& member) {
    member = Json::UInt64(field);
}

}  // namespace omra_zast::common
