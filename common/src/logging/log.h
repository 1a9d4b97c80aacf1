#pragma once

// The logging statement: VLOG(notice, "printf %s", text) or VLOG_FMT(notice, "fmt {}", text).
// A disabled level costs one is_enabled call and builds nothing.

#include <fmt/format.h>

#include <utility>

#include "logging/logger.h"

namespace base {

// Collects one line and hands it to the logger when the statement ends.
class Log_statement {
public:
    Log_statement(Level level, const char* file, int line);
    ~Log_statement();
    Log_statement(const Log_statement&) = delete;
    Log_statement& operator=(const Log_statement&) = delete;

    // printf-style into a 20480-byte buffer: a longer message keeps its first 20479
    // characters; a formatting error adds nothing.
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    template <typename... Args>
    void format(fmt::format_string<Args...> format, Args&&... args) {
        record_.message = fmt::format(format, std::forward<Args>(args)...);
    }

private:
    Log_record record_;
};

}  // namespace base

// An expression rather than an if/else, so that a statement under an unbraced if/else of the
// caller cannot take over its else.
#define VELK_LOG_STATEMENT_(level, fill, ...)                             \
    (!::base::logger().is_enabled(static_cast<int>(::base::Level::level)) \
         ? void()                                                         \
         : ::base::Log_statement(::base::Level::level, __FILE__, __LINE__).fill(__VA_ARGS__))

#define VLOG(level, ...) VELK_LOG_STATEMENT_(level, printf, __VA_ARGS__)
#define VLOG_FMT(level, ...) VELK_LOG_STATEMENT_(level, format, __VA_ARGS__)
