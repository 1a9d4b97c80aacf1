#pragma once

// Where log files go and what they are called (<directory> is the helper's log folder unless the
// caller names another):
//   text log    <directory>/lumora.velk_helper.20240506-070809-123.log
//   memory log  <directory>/memlog/lumora.velk_helper.log

#include <optional>
#include <string>

#include "logging/log_clock.h"

namespace base {

constexpr char default_log_prefix[] = "lumora";
constexpr char default_memory_log_name[] = "mem";

// A prefix that is empty or could change the folder or the meaning of a file name stops the
// process, after the reason has gone to the debugger output.
void require_legal_prefix(const std::string& prefix);

// The helper's log folder (helper_folders.h) followed by a slash, made private to the user (mode
// 0700) when missing.
std::string default_log_directory();

// Every backslash turned into a slash, and a slash at the end.
std::string normalized_directory(std::string directory);

std::string text_log_file_name(const std::string& prefix,
                               const std::optional<std::string>& name,
                               bool timestamped,
                               Log_time created);

std::string memory_log_directory(const std::string& normalized_log_directory);
std::string memory_log_file_name(const std::string& prefix, const std::optional<std::string>& name);

}  // namespace base
