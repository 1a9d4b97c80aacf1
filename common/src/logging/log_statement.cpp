/*
 * Collects one log statement into a Log_record and hands it to the process logger when the
 * statement object is destroyed. Whether the level is kept is decided by the logger, not by the
 * statement.
 */
#include <cstdarg>
#include <cstdio>

#include "logging/log.h"

namespace base {

namespace {
constexpr std::size_t printf_buffer_size = 20480;
}

Log_statement::Log_statement(Level level, const char* file, int line) {
    record_.level = static_cast<int>(level);
    record_.file = file;
    record_.line = line;
}

Log_statement::~Log_statement() {
    logger().write(record_);
}

void Log_statement::printf(const char* format, ...) {
    char buffer[printf_buffer_size];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (written < 0)
        return;
    // vsnprintf returns the full length the message needs: a 30000-character message gives 30000,
    // but only 20479 characters were stored, hence the min.
    record_.message.assign(buffer, std::min<std::size_t>(written, sizeof buffer - 1));
}

}  // namespace base
