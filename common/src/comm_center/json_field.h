#pragma once

// Records mapped to JSON objects by a declared, ordered list of fields. A field is a JSON key
// and a member of one of three types: text (std::string), signed 32-bit and unsigned 64-bit
// integers. Reading is lenient, as pages send numbers as texts and texts as numbers.

#include <json/json.h>

#include <cstdint>
#include <span>
#include <string>

#include "json/json_util.h"

namespace omra_zast::common {

// Text from a member: a string as is, a signed integer in decimal, anything else "".
void read_json_field(const Json::Value& member, std::string& field);
// A string is read as decimal text (leading blanks and a sign accepted, up to the first
// non-digit, no digits give 0, too large saturates); null gives 0, bools and numbers convert,
// a number out of range, an array or an object gives 0.
void read_json_field(const Json::Value& member, std::int32_t& field);
// A string is read as unsigned decimal text; null gives 0, bools and numbers convert, a
// negative or too large number, an array or an object gives 0.
void read_json_field(const Json::Value& member, std::uint64_t& field);

void write_json_field(const std::string& field, Json::Value& member);
void write_json_field(std::int32_t field, Json::Value& member);
void write_json_field(std::uint64_t field, Json::Value& member);

template <typename Record>
struct Json_field {
    const char* key;
    void (*read)(Record& record, const Json::Value& member);
    void (*write)(const Record& record, Json::Value& member);
};

template <typename Member>
struct Member_of;
template <typename Class, typename Type>
struct Member_of<Type Class::*> {
    using owner = Class;
};

// The field `key` of the member `Member` (e.g. &My_msg::ticket) of a class derived from
// Record; the member's type picks the conversion.
template <typename Record, auto Member>
constexpr Json_field<Record> json_field(const char* key) {
    using Owner = typename Member_of<decltype(Member)>::owner;
    return {key,
            [](Record& record, const Json::Value& member) {
                read_json_field(member, static_cast<Owner&>(record).*Member);
            },
            [](const Record& record, Json::Value& member) {
                write_json_field(static_cast<const Owner&>(record).*Member, member);
            }};
}

// Fields are read in declaration order, and only from an object; an absent member reads as
// null.
template <typename Record>
void read_json_fields(std::span<const Json_field<Record>> fields,
                      Record& record,
                      const Json::Value& source) {
    if (!source.isObject())
        return;
    for (const Json_field<Record>& field : fields) {
        const Json::Value* member = JsonFindMember(source, field.key);
        field.read(record, member != nullptr ? *member : Json::Value::nullSingleton());
    }
}

// A target that is not an object becomes one at the first field; without fields it is left
// as it is.
template <typename Record>
void write_json_fields(std::span<const Json_field<Record>> fields,
                       const Record& record,
                       Json::Value& target) {
    for (const Json_field<Record>& field : fields) {
        if (!target.isObject())
            target = Json::Value(Json::objectValue);
        field.write(record, target[field.key]);
    }
}

}  // namespace omra_zast::common
