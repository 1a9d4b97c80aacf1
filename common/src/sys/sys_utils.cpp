/*
 * Creates directories, looks up a parent process and finds special folders over std::filesystem
 * and the platform layer. Paths come in as UTF-16 and are converted to UTF-8 for the calls.
 * CreateDirectoryRecursively recurses through create_parent_levels, creating the parent path
 * before the last level, and stops at a directory that already exists. create_directory_ex lets
 * std::filesystem make every missing level at once. Failures are logged and returned as false,
 * except in get_special_folder, which throws.
 */
#include "sys/sys_utils.h"

#include <fmt/format.h>

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "logging/log.h"
#include "platform/process.h"
#include "platform/special_folder.h"
#include "text/text_convert.h"

namespace omra_zast::common {

namespace {

std::string utf8_of(std::u16string_view utf16) {
    std::string utf8;
    to_utf8(utf16, utf8);
    return utf8;
}

// The separator that splits off the last level; a trailing separator belongs to that level.
std::size_t last_level_separator(const std::u16string& path) {
    constexpr std::u16string_view separators = u"\\/";
    std::size_t separator = path.find_last_of(separators);
    // A trailing separator is skipped: for u"a/b/" the last separator is at 3, so the search
    // restarts before it and finds 1, making "a" the parent; a lone "/" keeps index 0.
    if (separator != std::u16string::npos && separator == path.size() - 1 && separator != 0) {
        separator = path.find_last_of(separators, separator - 1);
    }
    return separator;
}

bool create_parent_levels(const std::u16string& path) {
    const std::size_t separator = last_level_separator(path);
    // No separator, or one at index 0, means there is no parent to create, as for u"dir" or
    // u"/dir".
    return separator == std::u16string::npos || separator == 0 ||
           CreateDirectoryRecursively(path.substr(0, separator));
}

bool create_one_level(const std::string& utf8) {
    std::error_code error;
    std::filesystem::create_directory(utf8, error);
    if (error) {
        VLOG(
            error,
            "[Common][CreateDirectoryRecursively]Could not create directory %s with last error %lu",
            utf8.c_str(), static_cast<unsigned long>(error.value()));
        return false;
    }
    return true;
}

}  // namespace

bool CreateDirectoryRecursively(const std::u16string& path) {
    if (path.empty()) {
        return false;
    }
    const std::string utf8 = utf8_of(path);
    std::error_code error;
    const auto status = std::filesystem::status(utf8, error);
    // With an error_code, status does not throw; a path that is absent, or whose status cannot be
    // read, does not count as existing and goes on to be created.
    if (std::filesystem::exists(status)) {
        if (std::filesystem::is_directory(status)) {
            return true;
        }
        // The item's permission bits stand in for the Windows file attributes.
        VLOG(error,
             "[Common][CreateDirectoryRecursively]Could not create directory %s, already exist "
             "item with attr %lX",
             utf8.c_str(), static_cast<unsigned long>(status.permissions()));
        return false;
    }
    if (!create_parent_levels(path)) {
        return false;
    }
    return create_one_level(utf8);
}

bool create_directory_ex(const std::u16string& path) {
    const std::string utf8 = utf8_of(path);
    std::error_code error;
    // No error is reported when the directory already exists, so an existing directory returns
    // true.
    std::filesystem::create_directories(utf8, error);
    if (error) {
        VLOG(error, "[Sys_wrapper]%s",
             fmt::format("create_directory_ex fail, error code:{}, path:{}", error.value(), utf8)
                 .c_str());
        return false;
    }
    return true;
}

int GetParentProcessID(int pid) {
    const std::optional<int> parent = platform::parent_process_id(pid);
    if (!parent) {
        return -1;
    }
    VLOG(trace, "[Sys_wrapper]GetParentProcessID, pid : %d", *parent);
    return *parent;
}

std::u16string get_special_folder(const std::string& name) {
    // Only these two exact names are accepted; the lookup is case-sensitive, so "appdata" throws.
    static const std::map<std::string, platform::Special_folder, std::less<>> folders{
        {"APPDATA", platform::Special_folder::app_data},
        {"SYSTEM", platform::Special_folder::system},
    };
    const auto folder = folders.find(name);
    if (folder == folders.end()) {
        throw std::runtime_error(fmt::format("Special CSIDL not support, {}", name));
    }
    // The platform gives a path or nothing; -1 stands for the missing system code.
    constexpr int no_folder_code = -1;
    const std::optional<std::filesystem::path> path = platform::special_folder_path(folder->second);
    std::u16string utf16;
    if (!path || !from_utf8(path->string(), utf16)) {
        throw std::runtime_error(
            fmt::format("SHGetFolderPath fail, erro code:{}, csidl:{}", no_folder_code, name));
    }
    return utf16;
}

}  // namespace omra_zast::common
