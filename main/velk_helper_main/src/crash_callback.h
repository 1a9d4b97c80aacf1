#pragma once

// What the helper does when it crashes: report the crash to the telemetry service over UDP and
// close the text log, so the last lines before the crash are readable.
//
// The crash-report library calls the callback inside the crashed thread's signal handler,
// where that thread may hold the heap's, the logger's or the reporter's lock. The callback
// therefore only wakes two courier threads started beforehand, which do the work on healthy
// stacks, and gives them half a second before the process dies. One reports the crash: the
// reporter stores it before sending it, so it survives even when the telemetry handles take
// longer to open than the process has left. The other closes the log once the report was sent
// or stored, or after 300 ms at most. A courier that hangs on a lock the crashed thread holds
// hangs alone.

#include <cstdint>

namespace omra_zast {

// Once, on the main thread, before crash reporting is started.
void start_crash_courier();

// The callback handed to crash reporting; answers 1.
std::uint32_t CrashReportCallback(std::uint32_t reserved);

}  // namespace omra_zast
