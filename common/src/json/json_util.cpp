#include "json/json_util.h"

#include <memory>

#include "logging/log.h"

namespace omra_zast::common {

namespace {

// The integer kinds that the accessors tell apart. The parser stores every integer that fits
// a signed 64-bit value as signed, so a non-negative signed value above the signed 32-bit range
// but within the unsigned one counts as unsigned 32-bit, as it would have been stored by a
// parser that keeps 32-bit kinds.
enum class Int_kind { none, signed32, unsigned32, signed64, unsigned64 };

Int_kind int_kind(const Json::Value& value) {
    switch (value.type()) {
        case Json::intValue:
            if (value.isInt()) {
                return Int_kind::signed32;
            }
            return value.isUInt() ? Int_kind::unsigned32 : Int_kind::signed64;
        case Json::uintValue:
            return value.isUInt() ? Int_kind::unsigned32 : Int_kind::unsigned64;
        default:
            return Int_kind::none;
    }
}

bool is_object(const Json::Value& value) {
    return value.isNull() || value.isObject();
}

const Json::Value& member_of(const Json::Value& object, std::string_view name) {
    const Json::Value* member = object.find(name.data(), name.data() + name.size());
    return member != nullptr ? *member : Json::Value::nullSingleton();
}

bool is_array(const Json::Value& value) {
    return value.isNull() || value.isArray();
}

}  // namespace

bool JsonParse(std::string_view text, Json::Value& value) {
    const Json::CharReaderBuilder builder;  // comments allowed, any root
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &value, nullptr)) {
        VLOG(notice, "JsonParse error");
        return false;
    }
    return true;
}

std::string JsonGetString(const Json::Value& value, std::string_view name) {
    if (!is_object(value)) {
        VLOG(error, "JsonGetString json_value error");
        return {};
    }
    const Json::Value& member = member_of(value, name);
    return member.isString() ? member.asString() : std::string();
}

int JsonGetInt(const Json::Value& value, std::string_view name, int default_value) {
    if (!is_object(value)) {
        VLOG(error, "JsonGetInt json_value error");
        return default_value;
    }
    const Json::Value& member = member_of(value, name);
    return int_kind(member) == Int_kind::signed32 ? member.asInt() : default_value;
}

std::uint32_t JsonGetUInt(const Json::Value& value,
                          std::string_view name,
                          std::uint32_t default_value) {
    if (!is_object(value)) {
        VLOG(error, "JsonGetUInt json_value error");
        return default_value;
    }
    const Json::Value& member = member_of(value, name);
    switch (int_kind(member)) {
        case Int_kind::unsigned32:
            return member.asUInt();
        case Int_kind::signed32:
            return static_cast<std::uint32_t>(member.asInt());
        default:
            VLOG(error, "JsonGetUInt json_value type error");
            return default_value;
    }
}

std::int64_t JsonGetInt64(const Json::Value& value,
                          std::string_view name,
                          std::int64_t default_value) {
    if (!is_object(value)) {
        VLOG(error, "JsonGetInt64 json_value error");
        return default_value;
    }
    const Json::Value& member = member_of(value, name);
    switch (int_kind(member)) {
        case Int_kind::signed32:
        case Int_kind::unsigned32:
        case Int_kind::signed64:
            return member.asInt64();
        default:
            VLOG(error, "JsonGetInt64 json_value type error");
            return default_value;
    }
}

bool JsonIsInt(const Json::Value& value, std::string_view name) {
    if (!is_object(value)) {
        VLOG(error, "JsonIsInt json_value error");
        return false;
    }
    return int_kind(member_of(value, name)) == Int_kind::signed32;
}

bool JsonGetStringArray(const Json::Value& value,
                        std::string_view name,
                        std::vector<std::string>* texts) {
    if (texts == nullptr || !is_object(value)) {
        return false;
    }
    const Json::Value& array = member_of(value, name);
    if (!is_array(array)) {
        VLOG(error, "json_array invalid");
        return false;
    }
    for (const Json::Value& element : array) {
        if (element.isString() && !element.asString().empty()) {
            texts->push_back(element.asString());
        }
    }
    return !texts->empty();
}

bool JsonGetIntArray(const Json::Value& value, std::string_view name, std::vector<int>* numbers) {
    if (numbers == nullptr || !is_object(value)) {
        return false;
    }
    const Json::Value& array = member_of(value, name);
    if (!is_array(array)) {
        VLOG(error, "json_array invalid");
        return false;
    }
    for (const Json::Value& element : array) {
        switch (int_kind(element)) {
            case Int_kind::signed32:
                numbers->push_back(element.asInt());
                break;
            case Int_kind::unsigned32:
                // Kept as the same 32 bits, the reverse of JsonGetUInt's conversion.
                numbers->push_back(static_cast<int>(element.asUInt()));
                break;
            default:
                break;
        }
    }
    return true;
}

}  // namespace omra_zast::common
