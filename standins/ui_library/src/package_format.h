#pragma once

// The library's package files: one JSON document per ".plim" file. A package may describe the
// root object and holds layouts, each a set of named object descriptions:
//   {"root": {},
//    "layouts": {"TarnisUILayout/UIObject": {"web_window": {"type": "web_window", ...}}}}
// Objects are created from a layout path "<package file>/<layout name>?<object name>".

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tarnis_fact {

// The one kind of object a layout can describe: a top-level window showing a web page.
inline constexpr std::string_view web_window_type = "web_window";

// Screen sizes beyond this are a typo or a hostile file, never a window.
inline constexpr std::int32_t max_window_side = 16384;
inline constexpr std::int32_t max_window_offset = 65536;

struct Object_description {
    std::string type;
    // The page: an absolute http(s) or file URL, or a path relative to the pages' base.
    std::string url;
    std::string title;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Object name -> description.
using Layout = std::map<std::string, Object_description, std::less<>>;

struct Package {
    // The package describes the root object (the root package does).
    bool has_root = false;
    // Layout name -> layout.
    std::map<std::string, Layout, std::less<>> layouts;

    const Object_description* find(std::string_view layout, std::string_view object) const;
};

// Any text is safe: one that is no valid package answers nothing and says why in `error`.
// A package is taken whole or not at all, so a bad object never leaves half a layout behind.
std::optional<Package> parse_package(std::string_view text, std::string& error);

struct Layout_path {
    std::string package_file;
    std::string layout;
    std::string object;
};

// Splits "<package file>/<layout name>?<object name>"; the package file is everything up to
// the first path segment ending in ".plim", so packages may sit in folders. Answers nothing
// when a part is missing.
std::optional<Layout_path> split_layout_path(std::string_view path);

}  // namespace tarnis_fact
