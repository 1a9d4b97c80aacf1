#pragma once

// What the helper does when it crashes: report the crash to the telemetry service over UDP and
// close the text log, so the last lines before the crash are readable.
//
// The crash-report library calls the callback inside the crashed thread's signal handler,
// where that thread may hold the heap's, the logger's or the reporter's lock. The callback
// therefore only wakes a courier thread started beforehand, which does the work on a healthy
// stack, and gives it half a second before the process dies. A courier that hangs on a lock the
// crashed thread holds hangs alone.

#include <cstdint>

namespace omra_zast {

// Once, on the main thread, before crash reporting is started.
void start_crash_courier();

// The callback handed to crash reporting; answers 1.
std::uint32_t CrashReportCallback(std::uint32_t reserved);

}  // namespace omra_zast
