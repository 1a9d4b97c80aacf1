// The JSON readers, lenient and strict, and every typed accessor on any text: launcher bodies,
// web answers, page calls and the settings file all go through them. Nothing may throw out of
// them.

#include "json/json_util.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace omra_zast::common;

// Member names the helper reads, and the empty one.
constexpr std::string_view member_names[] = {
    "data", "eog_stat", "zone_id", "process_id", "lumora_id", "result", "settings", "",
};

void read_members(const Json::Value& value) {
    for (const std::string_view name : member_names) {
        JsonFindMember(value, name);
        JsonGetString(value, name);
        JsonGetInt(value, name, -1);
        JsonGetUInt(value, name, 7);
        JsonGetInt64(value, name, -1);
        JsonIsInt(value, name);
        std::vector<std::string> texts;
        JsonGetStringArray(value, name, &texts);
        std::vector<int> numbers;
        JsonGetIntArray(value, name, &numbers);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json::Value strict_root;
    if (JsonParseStrict(text, strict_root))
        read_members(strict_root);
    Json::Value root;
    if (!JsonParse(text, root))
        return 0;
    read_members(root);
    if (root.isObject()) {
        for (const auto& name : root.getMemberNames())
            read_members(root[name]);
    }
    return 0;
}
