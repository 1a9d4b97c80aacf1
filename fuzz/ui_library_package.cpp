// The UI library's package reader on any file the host's file system may hand it, and the
// layout-path split on the same bytes taken as a path. What is taken must hold what the
// library relies on; anything else must be refused with a reason.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "package_format.h"

namespace {

bool within(std::int32_t value, std::int32_t low, std::int32_t high) {
    return value >= low && value <= high;
}

void check_package(std::string_view text) {
    std::string error;
    const std::optional<tarnis_fact::Package> package = tarnis_fact::parse_package(text, error);
    if (!package) {
        if (error.empty())
            std::abort();
        return;
    }
    for (const auto& [layout_name, layout] : package->layouts) {
        for (const auto& [object_name, object] : layout) {
            if (object.type != tarnis_fact::web_window_type || object.url.empty() ||
                !within(object.width, 1, tarnis_fact::max_window_side) ||
                !within(object.height, 1, tarnis_fact::max_window_side) ||
                !within(object.x, -tarnis_fact::max_window_offset,
                        tarnis_fact::max_window_offset) ||
                !within(object.y, -tarnis_fact::max_window_offset,
                        tarnis_fact::max_window_offset) ||
                package->find(layout_name, object_name) != &object)
                std::abort();
        }
    }
}

void check_layout_path(std::string_view path) {
    const std::optional<tarnis_fact::Layout_path> parts = tarnis_fact::split_layout_path(path);
    if (!parts)
        return;
    if (parts->layout.empty() || parts->object.empty() || !parts->package_file.ends_with(".plim") ||
        parts->package_file + "/" + parts->layout + "?" + parts->object != path)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_package(text);
    check_layout_path(text);
    return 0;
}
