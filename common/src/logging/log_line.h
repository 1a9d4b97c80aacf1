#pragma once

// The text of one log line:
// "\n[2024-05-06 07:08:09.123][thread id][LEVEL][file.cpp(12)]function\tmessage"

#include <string>
#include <string_view>

#include "logging/logger.h"

namespace base {

// Any value without a name of its own is written as WARNING.
std::string_view level_name(int level);

// The text after the last '\' or '/'.
std::string_view source_base_name(std::string_view path);

// Formats the record with the current log time and the calling thread's id.
std::string format_log_line(const Log_record& record);

}  // namespace base
