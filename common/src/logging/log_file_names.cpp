/*
 * Builds log directories and file names. A prefix is checked, and a bad one aborts the process.
 * Directories are normalized to end with '/', and file names join the prefix, an optional name and
 * an optional file time with dots.
 */
#include "logging/log_file_names.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "platform/debug_output.h"
#include "platform/file_version.h"
#include "platform/private_files.h"
#include "sys/helper_folders.h"

namespace base {

namespace {

// Separators of both platforms, and what the shell or a file name pattern would read.
constexpr std::string_view illegal_prefix_characters = "/\\,|<>:#$%{}[]'\"^!?+* ";

[[noreturn]] void abort_for_prefix(const std::string& prefix) {
    platform::output_debug_string(
        fmt::format("forced abort due to illegal log prefix [{}]", prefix));
    std::abort();
}

}  // namespace

void require_legal_prefix(const std::string& prefix) {
    // Both rules end the process through abort_for_prefix, which writes a second debug line naming
    // the prefix before aborting.
    if (prefix.empty()) {
        platform::output_debug_string("Empty filename prefix is not allowed");
        abort_for_prefix(prefix);
    }
    const std::size_t illegal = prefix.find_first_of(illegal_prefix_characters);
    if (illegal != std::string::npos) {
        platform::output_debug_string(
            fmt::format("Illegal character [{}] in logname prefix: [{}]", prefix[illegal], prefix));
        abort_for_prefix(prefix);
    }
}

std::string default_log_directory() {
    const omra_zast::common::Own_folder folder =
        omra_zast::common::helper_folders(platform::executable_path().parent_path()).log;
    // The folder, found from the executable's directory, is made before its path is returned with
    // a trailing '/'.
    platform::make_private_directories(folder.base, folder.relative);
    return folder.path().string() + "/";
}

std::string normalized_directory(std::string directory) {
    // "C:\logs" gives "C:/logs/", and an empty directory gives "/".
    std::replace(directory.begin(), directory.end(), '\\', '/');
    if (directory.empty() || directory.back() != '/')
        directory.push_back('/');
    return directory;
}

std::string text_log_file_name(const std::string& prefix,
                               const std::optional<std::string>& name,
                               bool timestamped,
                               Log_time created) {
    std::string file_name = prefix;
    if (name)
        file_name += "." + *name;
    if (timestamped)
        file_name += "." + format_file_time(created);
    return file_name + ".log";
}

std::string memory_log_directory(const std::string& normalized_log_directory) {
    // No separator is added, so the argument must already end with '/', as normalized_directory
    // leaves it.
    return normalized_log_directory + "memlog";
}

std::string memory_log_file_name(const std::string& prefix,
                                 const std::optional<std::string>& name) {
    // Without a name, default_memory_log_name takes its place, so the file name is the prefix, a
    // name and "log" joined by dots.
    return fmt::format("{}.{}.log", prefix, name.value_or(default_memory_log_name));
}

}  // namespace base
