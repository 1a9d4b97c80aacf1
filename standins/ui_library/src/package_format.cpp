/*
 * Parses a package, a strict JSON document, into layouts of named web-window descriptions, and
 * splits a layout path into package file, layout and object. parse_package runs the JSON reader,
 * then read_package, read_layout and read_object check each level in turn and stop at the first
 * fault, with an error that says where it lies. The read_ helpers fill their out parameter only
 * from a valid member and leave it unchanged when an optional one is absent. Package::find then
 * looks an object up by layout name and object name.
 */
#include "package_format.h"

#include <json/json.h>

#include <exception>
#include <memory>

namespace tarnis_fact {

namespace {

constexpr std::string_view package_extension = ".plim";

// Looks the name up by a pointer range, so it needs no terminating zero; null when the member is
// absent.
const Json::Value* member(const Json::Value& object, std::string_view name) {
    return object.find(name.data(), name.data() + name.size());
}

std::string quoted(std::string_view name) {
    return "\"" + std::string(name) + "\"";
}

// Kinds of member: an optional one may be absent and keeps its default then.
enum class Presence { required, optional };

// The member through `value` (null when absent); false when a required one is absent.
bool find_member(const Json::Value& object,
                 std::string_view name,
                 Presence presence,
                 const Json::Value*& value,
                 std::string& error) {
    value = member(object, name);
    if (value == nullptr && presence == Presence::required) {
        error = quoted(name) + " is missing";
        return false;
    }
    return true;
}

bool read_text(const Json::Value& object,
               std::string_view name,
               Presence presence,
               std::string& out,
               std::string& error) {
    const Json::Value* value = nullptr;
    // A missing required member returns false with the error set by find_member; a missing
    // optional one returns true and leaves out as it was.
    if (!find_member(object, name, presence, value, error) || value == nullptr) {
        return value == nullptr && presence == Presence::optional;
    }
    if (!value->isString()) {
        error = quoted(name) + " is not a string";
        return false;
    }
    out = value->asString();
    // A required text may not be empty; an optional one may be.
    if (presence == Presence::required && out.empty()) {
        error = quoted(name) + " is empty";
        return false;
    }
    return true;
}

bool read_int(const Json::Value& object,
              std::string_view name,
              std::int32_t low,
              std::int32_t high,
              Presence presence,
              std::int32_t& out,
              std::string& error) {
    const Json::Value* value = nullptr;
    if (!find_member(object, name, presence, value, error) || value == nullptr) {
        return value == nullptr && presence == Presence::optional;
    }
    // Non-integers and out-of-range values fail alike: a width of 0 or of 1.5 is refused, since
    // widths start at 1.
    if (!value->isInt() || value->asInt() < low || value->asInt() > high) {
        error = quoted(name) + " is not an integer from " + std::to_string(low) + " to " +
                std::to_string(high);
        return false;
    }
    out = value->asInt();
    return true;
}

bool read_object(const Json::Value& value, Object_description& object, std::string& error) {
    if (!value.isObject()) {
        error = "not an object";
        return false;
    }
    // The type is checked before any other member, so a wrong type is reported instead of, say, a
    // missing url.
    if (!read_text(value, "type", Presence::required, object.type, error)) {
        return false;
    }
    if (object.type != web_window_type) {
        error = "unknown type \"" + object.type + "\"";
        return false;
    }
    // Members are read in this order and the first failure's error is the one kept; absent x, y
    // and title keep their defaults.
    return read_text(value, "url", Presence::required, object.url, error) &&
           read_text(value, "title", Presence::optional, object.title, error) &&
           read_int(value, "x", -max_window_offset, max_window_offset, Presence::optional, object.x,
                    error) &&
           read_int(value, "y", -max_window_offset, max_window_offset, Presence::optional, object.y,
                    error) &&
           read_int(value, "width", 1, max_window_side, Presence::required, object.width, error) &&
           read_int(value, "height", 1, max_window_side, Presence::required, object.height, error);
}

bool read_layout(const Json::Value& value, Layout& layout, std::string& error) {
    if (!value.isObject()) {
        error = "not an object";
        return false;
    }
    for (auto it = value.begin(); it != value.end(); ++it) {
        Object_description object;
        if (!read_object(*it, object, error)) {
            // The object's name is put before the inner error, and read_package puts the layout's
            // name before that, giving for example: layout "main": object "w": "url" is missing.
            error = "object \"" + it.name() + "\": " + error;
            return false;
        }
        layout.emplace(it.name(), std::move(object));
    }
    return true;
}

bool read_package(const Json::Value& root, Package& package, std::string& error) {
    if (!root.isObject()) {
        error = "the document is not an object";
        return false;
    }
    // A root member only sets has_root; nothing inside it is read.
    if (const Json::Value* described_root = member(root, "root")) {
        if (!described_root->isObject()) {
            error = "\"root\" is not an object";
            return false;
        }
        package.has_root = true;
    }
    const Json::Value* layouts = member(root, "layouts");
    // A document without layouts is a valid package that has none.
    if (layouts == nullptr) {
        return true;
    }
    if (!layouts->isObject()) {
        error = "\"layouts\" is not an object";
        return false;
    }
    for (auto it = layouts->begin(); it != layouts->end(); ++it) {
        Layout layout;
        if (!read_layout(*it, layout, error)) {
            error = "layout \"" + it.name() + "\": " + error;
            return false;
        }
        package.layouts.emplace(it.name(), std::move(layout));
    }
    return true;
}

}  // namespace

// Null when either the layout or the object within it is absent.
const Object_description* Package::find(std::string_view layout, std::string_view object) const {
    const auto found_layout = layouts.find(layout);
    if (found_layout == layouts.end()) {
        return nullptr;
    }
    const auto found_object = found_layout->second.find(object);
    return found_object == found_layout->second.end() ? nullptr : &found_object->second;
}

std::optional<Package> parse_package(std::string_view text, std::string& error) {
    Json::CharReaderBuilder builder;
    // Strict mode refuses, among other things, comments and duplicate keys.
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    Package package;
    std::string parse_errors;
    try {
        // Too deep a nesting makes the reader throw rather than answer false.
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &parse_errors)) {
            error = "not JSON: " + parse_errors;
            return std::nullopt;
        }
        if (!read_package(root, package, error)) {
            return std::nullopt;
        }
    } catch (const std::exception& thrown) {
        error = std::string("not JSON: ") + thrown.what();
        return std::nullopt;
    }
    return package;
}

// Splits "dir/a.plim/main?w" into package file "dir/a.plim", layout "main" and object "w". The
// first ".plim" followed by a slash ends the package file: in "x.plim.d/b.plim/l?o" the first
// ".plim" is followed by '.', so the file is "x.plim.d/b.plim". Without a '?', or with no ".plim"
// followed by a slash, there is no path.
std::optional<Layout_path> split_layout_path(std::string_view path) {
    const std::size_t question = path.find('?');
    if (question == std::string_view::npos) {
        return std::nullopt;
    }
    // Everything after the first '?' is the object name, any further '?' included.
    const std::string_view object = path.substr(question + 1);
    const std::string_view location = path.substr(0, question);
    for (std::size_t end = location.find(package_extension); end != std::string_view::npos;
         end = location.find(package_extension, end + 1)) {
        const std::size_t slash = end + package_extension.size();
        if (slash < location.size() && location[slash] == '/') {
            const std::string_view package_file = location.substr(0, slash);
            const std::string_view layout = location.substr(slash + 1);
            // A bare ".plim" with nothing before it, an empty layout or an empty object ends the
            // search with no path; no later ".plim" is tried.
            if (package_file.size() == package_extension.size() || layout.empty() ||
                object.empty()) {
                return std::nullopt;
            }
            return Layout_path{std::string(package_file), std::string(layout), std::string(object)};
        }
    }
    return std::nullopt;
}

}  // namespace tarnis_fact
