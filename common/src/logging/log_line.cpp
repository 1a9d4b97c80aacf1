/*
 * Builds the text of one log line from a Log_record. The level number becomes its name and the
 * source path is cut to its file name. Both go, with the current log time and the thread id, into
 * one fmt pattern that starts with the line break, so each line ends where the next one begins.
 */
#include "logging/log_line.h"

#include <fmt/format.h>

#include <array>

#include "logging/log_clock.h"
#include "platform/thread.h"

namespace base {

std::string_view level_name(int level) {
    static constexpr std::array<std::string_view, 7> names = {"DEBUG",   "TRACE", "INFO", "NOTICE",
                                                              "WARNING", "ERROR", "FATAL"};
    if (level < 0 || level >= static_cast<int>(names.size()))
        return "WARNING";
    return names[static_cast<std::size_t>(level)];
}

std::string_view source_base_name(std::string_view path) {
    // Both separators are searched, so "src\log/a.cpp" gives "a.cpp"; a path without either comes
    // back whole.
    const std::size_t separator = path.find_last_of("\\/");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string format_log_line(const Log_record& record) {
    return fmt::format("\n[{}][{}][{}][{}({})]{}\t{}", format_line_time(log_clock_now()),
                       platform::current_thread_id(), level_name(record.level),
                       source_base_name(record.file), record.line, record.function, record.message);
}

}  // namespace base
