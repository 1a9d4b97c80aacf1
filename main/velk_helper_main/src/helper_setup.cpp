/*
 * Prepares the process before the helper starts. The current directory becomes the executable's
 * folder, and then the logger starts with its level read from brask.cfg.
 */
#include "helper_setup.h"

#include <filesystem>
#include <system_error>

#include "logging/log.h"
#include "logging/log_retention.h"
#include "platform/file_version.h"
#include "platform/ini_file.h"
#include "sys/helper_folders.h"

namespace omra_zast {

void enter_executable_directory() {
    std::error_code ignored;
    std::filesystem::current_path(platform::executable_path().parent_path(), ignored);
}

void start_logging() {
    base::Log_options options;
    options.name = u"velk_helper";
    base::logger().init(options);
    // 3 is the default value passed in.
    base::logger().set_level(platform::get_private_profile_int("log", "level", 3, "brask.cfg"));
    common::log_process_folders();
    base::ClearLogFile(base::current_log_file());
}

}  // namespace omra_zast
