#include "factory_location.h"

#include <set>
#include <string_view>

#include "platform/file_name_case.h"
#include "platform/ini_file.h"
#include "text/text_convert.h"

namespace Tarnis {

namespace {

constexpr std::size_t dll_value_size = 1025;  // 1024 characters and the terminator

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string read_value(std::string_view section,
                       std::string_view key,
                       std::string_view default_value,
                       const std::string& file,
                       std::size_t size = max_tarnis_path) {
    return std::string(
        trimmed(platform::get_private_profile_string(section, key, default_value, file, size)));
}

bool is_absolute(std::string_view path) {
    return path.find(':') != std::string_view::npos || path.starts_with('\\') ||
           path.starts_with('/');
}

// A path the program hands on must fit the platform's path buffer, counted in UTF-16 units.
bool fits(const std::string& path) {
    std::u16string wide;
    omra_zast::common::from_utf8(path, wide);
    return wide.size() < max_tarnis_path;
}

// Up to and including the last separator; a bare name is its own folder.
std::string directory_of(const std::string& file) {
    const auto separator = file.find_last_of("\\/");
    return separator == std::string::npos ? file + '/' : file.substr(0, separator + 1);
}

// Empty when the result would not fit.
std::string joined(std::string_view first, std::string_view second) {
    std::string path(first);
    path += second;
    return fits(path) ? path : std::string();
}

// The file found ignoring the case of its name, as Windows opens it.
std::string config_file(const std::string& path) {
    return platform::find_file_ignoring_case(path).string();
}

// Follows "Redirect" "Path" from `file`: an absolute target is followed again, a relative one
// is taken beside the file and ends the chain. Empty when the chain leads nowhere.
std::string final_config(std::string file) {
    std::set<std::string> visited;
    while (!file.empty() && visited.insert(file).second) {
        const std::string redirect = read_value("Redirect", "Path", "", file);
        if (redirect.empty()) {
            return file;
        }
        if (!is_absolute(redirect)) {
            return config_file(joined(directory_of(file), redirect));
        }
        file = fits(redirect) ? config_file(redirect) : std::string();
    }
    return {};
}

std::string dll_path(const std::string& config) {
    const std::string dll = read_value("361", "DLL", "", config, dll_value_size);
    if (dll.empty() || is_absolute(dll)) {
        return fits(dll) ? dll : std::string();
    }
    const std::string folder = directory_of(config);
    if (read_value("361", "NotUseDefaultDllPath", "0", config).starts_with('1')) {
        return joined(folder, dll);
    }
    const std::string default_path = read_value("DefaultValue", "DllPath", "", config);
    const std::string candidate = default_path.empty() ? dll : joined(default_path + '/', dll);
    if (candidate.empty() || is_absolute(candidate)) {
        return candidate;
    }
    return joined(folder, candidate);
}

}  // namespace

std::string locate_factory_dll(const std::string& helper_dir, const std::string& config_name) {
    const std::string first =
        is_absolute(config_name) ? config_name : joined(helper_dir + '/', config_name);
    if (first.empty()) {
        return {};
    }
    const std::string config = final_config(config_file(first));
    return config.empty() ? std::string() : dll_path(config);
}

}  // namespace Tarnis
