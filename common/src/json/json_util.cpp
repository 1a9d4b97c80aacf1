#include "json/json_util.h"

#include <algorithm>
#include <exception>
#include <initializer_list>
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

// The named member for the scalar accessors; nothing, logged under the accessor's name, when
// `value` is neither an object nor null.
const Json::Value* object_member(const Json::Value& value,
                                 std::string_view name,
                                 const char* accessor) {
    if (!is_object(value)) {
        VLOG(error, "%s json_value error", accessor);
        return nullptr;
    }
    return &member_of(value, name);
}

// The named member when it is an integer of one of `kinds`; nothing otherwise, logged under
// the accessor's name.
const Json::Value* integer_member(const Json::Value& value,
                                  std::string_view name,
                                  std::initializer_list<Int_kind> kinds,
                                  const char* accessor) {
    const Json::Value* member = object_member(value, name, accessor);
    if (member != nullptr && std::ranges::find(kinds, int_kind(*member)) == kinds.end()) {
        VLOG(error, "%s json_value type error", accessor);
        return nullptr;
    }
    return member;
}

bool is_array(const Json::Value& value) {
    return value.isNull() || value.isArray();
}

// The named member for the array accessors; a missing one is null, which counts as empty.
// Nothing when `value` is not an object or null, or (logged) the member is not an array.
const Json::Value* array_member(const Json::Value& value, std::string_view name) {
    if (!is_object(value)) {
        return nullptr;
    }
    const Json::Value& array = member_of(value, name);
    if (!is_array(array)) {
        VLOG(error, "json_array invalid");
        return nullptr;
    }
    return &array;
}

}  // namespace

namespace {

bool parse_with(const Json::CharReaderBuilder& builder, std::string_view text, Json::Value& value) {
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // The reader throws instead of answering false for some inputs, nesting beyond its depth
    // limit among them; the text comes from outside, so that must not end the process.
    try {
        if (reader->parse(text.data(), text.data() + text.size(), &value, nullptr))
            return true;
    } catch (const std::exception&) {
    }
    value = Json::Value();
    return false;
}

}  // namespace

bool JsonParse(std::string_view text, Json::Value& value) {
    const Json::CharReaderBuilder builder;  // comments allowed, any root
    if (parse_with(builder, text, value))
        return true;
    VLOG(notice, "JsonParse error");
    return false;
}

bool JsonParseStrict(std::string_view text, Json::Value& value) {
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    return parse_with(builder, text, value);
}

const Json::Value* JsonFindMember(const Json::Value& value, std::string_view name) {
    return value.isObject() ? value.find(name.data(), name.data() + name.size()) : nullptr;
}

std::string JsonGetString(const Json::Value& value, std::string_view name) {
    const Json::Value* member = object_member(value, name, "JsonGetString");
    return member != nullptr && member->isString() ? member->asString() : std::string();
}

int JsonGetInt(const Json::Value& value, std::string_view name, int default_value) {
    const Json::Value* member = object_member(value, name, "JsonGetInt");
    return member != nullptr && int_kind(*member) == Int_kind::signed32 ? member->asInt()
                                                                        : default_value;
}

std::uint32_t JsonGetUInt(const Json::Value& value,
                          std::string_view name,
                          std::uint32_t default_value) {
    const Json::Value* member =
        integer_member(value, name, {Int_kind::unsigned32, Int_kind::signed32}, "JsonGetUInt");
    if (member == nullptr) {
        return default_value;
    }
    return int_kind(*member) == Int_kind::unsigned32 ? member->asUInt()
                                                     : static_cast<std::uint32_t>(member->asInt());
}

std::int64_t JsonGetInt64(const Json::Value& value,
                          std::string_view name,
                          std::int64_t default_value) {
    const Json::Value* member =
        integer_member(value, name, {Int_kind::signed32, Int_kind::unsigned32, Int_kind::signed64},
                       "JsonGetInt64");
    return member != nullptr ? member->asInt64() : default_value;
}

bool JsonIsInt(const Json::Value& value, std::string_view name) {
    const Json::Value* member = object_member(value, name, "JsonIsInt");
    return member != nullptr && int_kind(*member) == Int_kind::signed32;
}

bool JsonGetStringArray(const Json::Value& value,
                        std::string_view name,
                        std::vector<std::string>* texts) {
    const Json::Value* array = texts != nullptr ? array_member(value, name) : nullptr;
    if (array == nullptr) {
        return false;
    }
    for (const Json::Value& element : *array) {
        if (element.isString() && !element.asString().empty()) {
            texts->push_back(element.asString());
        }
    }
    return !texts->empty();
}

bool JsonGetIntArray(const Json::Value& value, std::string_view name, std::vector<int>* numbers) {
    const Json::Value* array = numbers != nullptr ? array_member(value, name) : nullptr;
    if (array == nullptr) {
        return false;
    }
    for (const Json::Value& element : *array) {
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
