#include "platform/runtime_dir.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "environment.h"
#include "private_directory.h"

namespace platform {
namespace {

constexpr char override_variable[] = "VELK_RUNTIME_DIR";

// sem_open puts "sem." before the name, and the whole must stay within NAME_MAX.
constexpr std::size_t longest_ipc_name = NAME_MAX - 4;

std::uint32_t fnv1a(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return hash;
}

std::string hex8(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

std::string file_name_for(std::string_view windows_name) {
    std::string name(windows_name);
    std::ranges::replace_if(
        name, [](char c) { return c == '/' || c == '\\' || c == '\0'; }, '_');
    // "." and ".." would name the directory itself or its parent.
    if (name.empty() || name == "." || name == "..") {
        name.insert(0, "_");
    }
    return name;
}

// A name over the limit keeps its start and ends in a hash of the whole, so that two long
// names that differ only near the end stay apart.
std::string fit_length(std::string name, std::size_t limit) {
    if (name.size() <= limit) {
        return name;
    }
    const std::string tail = "~" + hex8(fnv1a(name));
    name.resize(limit - tail.size());
    return name + tail;
}

std::string ipc_namespace() {
    if (const auto dir = detail::environment_variable(override_variable)) {
        return hex8(fnv1a(*dir));
    }
    return std::to_string(::getuid());
}

}  // namespace

std::filesystem::path runtime_directory() {
    // A folder named by the override was chosen by its user, who sets who may enter it.
    if (const auto dir = detail::environment_variable(override_variable)) {
        detail::make_owned_directory(*dir);
        return *dir;
    }
    if (const auto xdg = detail::environment_variable("XDG_RUNTIME_DIR");
        xdg && std::filesystem::path(*xdg).is_absolute()) {
        std::filesystem::path dir = std::filesystem::path(*xdg) / "velk";
        detail::make_private_directory(dir);
        return dir;
    }
    std::filesystem::path dir = "/tmp/velk-" + std::to_string(::getuid());
    detail::make_private_directory(dir);
    return dir;
}

std::filesystem::path object_path(std::string_view windows_name) {
    return runtime_directory() / fit_length(file_name_for(windows_name), NAME_MAX);
}

std::string ipc_name(std::string_view windows_name) {
    const std::string name_space = ipc_namespace();
    const std::size_t name_limit = longest_ipc_name - name_space.size() - 2;  // '/' and '.'
    return "/" + fit_length(file_name_for(windows_name), name_limit) + "." + name_space;
}

}  // namespace platform
