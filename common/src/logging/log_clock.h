#pragma once

// The clock of log lines: the wall clock read once, on first use, and advanced from then on
// by the monotonic clock, so that later times never go backwards.

#include <chrono>
#include <string>

namespace base {

using Log_time = std::chrono::system_clock::time_point;

Log_time log_clock_now();

// Local time as written in lines: 2024-05-06 07:08:09.123
std::string format_line_time(Log_time time);

// Local time as written in file names: 20240506-070809-123
std::string format_file_time(Log_time time);

}  // namespace base
