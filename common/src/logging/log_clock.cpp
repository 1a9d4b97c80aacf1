/*
 * Gives log lines a clock that starts from the wall time and advances by the performance counter,
 * and formats such times as local calendar text with milliseconds, one form for lines and one for
 * file names.
 */
#include "logging/log_clock.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <cstdint>

#include "platform/clock.h"

namespace base {

namespace {

struct Clock_origin {
    Log_time wall = std::chrono::system_clock::now();
    std::int64_t monotonic_ns = platform::performance_counter();
};

struct Local_time {
    std::tm calendar;
    long long milliseconds;
};

Local_time to_local(Log_time time) {
    const auto since_epoch =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
    // Flooring keeps the millisecond remainder in 0 to 999 even before the epoch: -1500 ms gives
    // -2 s and 500 ms.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    return {fmt::localtime(static_cast<std::time_t>(seconds.count())),
            (since_epoch - seconds).count()};
}

}  // namespace

Log_time log_clock_now() {
    // Built once, thread-safely, on the first call; both readings are taken together, and each
    // later time is that wall time plus the counter difference read as nanoseconds.
    static const Clock_origin origin;
    const std::chrono::nanoseconds elapsed(platform::performance_counter() - origin.monotonic_ns);
    return origin.wall + std::chrono::duration_cast<Log_time::duration>(elapsed);
}

std::string format_line_time(Log_time time) {
    const Local_time local = to_local(time);
    return fmt::format("{:%Y-%m-%d %H:%M:%S}.{:03}", local.calendar, local.milliseconds);
}

std::string format_file_time(Log_time time) {
    const Local_time local = to_local(time);
    return fmt::format("{:%Y%m%d-%H%M%S}-{:03}", local.calendar, local.milliseconds);
}

}  // namespace base
