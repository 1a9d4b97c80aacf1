#include "strict_json.h"

#include <exception>
#include <memory>

namespace plim_ui {

bool parse_strict_json(std::string_view text, Json::Value& value) {
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // The reader throws for some inputs (nesting beyond its limit); the text comes from a page
    // or a plugin, which must not end the process.
    try {
        if (reader->parse(text.data(), text.data() + text.size(), &value, nullptr)) {
            return true;
        }
    } catch (const std::exception&) {
    }
    value = Json::Value();
    return false;
}

}  // namespace plim_ui
