/*
 * Converts single JSON members to and from the three field types. Reading is lenient: a member of
 * the wrong kind yields empty text or 0 rather than an error, and numeric text is parsed with
 * saturation.
 */
#include "comm_center/json_field.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>

namespace omra_zast::common {

namespace {

// The leading decimal number of a text, as atoi reads it, held to the 32-bit range.
std::int32_t int32_from_text(const std::string& text) {
    // strtoll saturates on 64-bit overflow, and the checks then clamp the result to 32 bits. For
    // example, "5000000000" gives 2147483647 and "-3x" gives -3.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

template <typename Integer>
bool real_fits(double real) {
    // The upper bound is 2 raised to the type's value bits, exclusive: below 2147483648.0 for
    // int32 and below 2^64 for uint64. NaN and infinities fail. A real that fits is truncated
    // toward zero, so 2.9 gives 2.
    return std::isfinite(real) &&
           real >= static_cast<double>(std::numeric_limits<Integer>::min()) &&
           real < std::ldexp(1.0, std::numeric_limits<Integer>::digits);
}

std::uint64_t uint64_from_text(const std::string& text) {
    // strtoull already returns the largest value on overflow, so no further clamp is applied here.
    return std::strtoull(text.c_str(), nullptr, 10);
}

// A number member converted when it fits; a string read by `from_text`.
template <typename Integer>
Integer integer_from(const Json::Value& member, Integer (*from_text)(const std::string&)) {
    switch (member.type()) {
        case Json::stringValue:
            return from_text(member.asString());
        case Json::booleanValue:
            return member.asBool() ? 1 : 0;
        case Json::intValue:
        case Json::uintValue:
            // For int32, isInt rejects values outside the 32-bit range, so 3000000000 gives 0. For
            // uint64, isUInt64 rejects negatives, so -1 gives 0.
            if constexpr (std::is_signed_v<Integer>)
                return member.isInt() ? member.asInt() : 0;
            else
                return member.isUInt64() ? member.asUInt64() : 0;
        case Json::realValue:
            return real_fits<Integer>(member.asDouble()) ? static_cast<Integer>(member.asDouble())
                                                         : 0;
        default:
            return 0;
    }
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
    field = integer_from(member, &int32_from_text);
}

void read_json_field(const Json::Value& member, std::uint64_t& field) {
    field = integer_from(member, &uint64_from_text);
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
