#include "crash_callback.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "logging/log.h"
#include "logging/logger.h"
#include "platform/local_socket.h"
#include "platform/signal_stack.h"
#include "qos/qos.h"

namespace omra_zast {

namespace {

using adapt_for_imports::qos::Qos_report;

constexpr std::int32_t crash_qos_id = 7050;
constexpr std::int32_t crash_qos_kind = 2;
// Well within the half second the callback gives the couriers.
constexpr std::chrono::milliseconds longest_report_wait{300};

// Made before any crash can call for it, never destroyed: the callback only sets it.
const platform::Io_event* crash_event = nullptr;
std::atomic_flag crash_told = ATOMIC_FLAG_INIT;

void report_crash(const platform::Io_event& reported) {
    Qos_report report(crash_qos_id, crash_qos_kind);
    report.channel = adapt_for_imports::qos::qos_channel_udp;
    adapt_for_imports::qos::qos().report(report);
    reported.set();
}

void close_log(const platform::Io_event& reported) {
    reported.wait(longest_report_wait);
    VLOG(error, "[main]CrashReportCallback");
    base::logger().stop();
}

// A courier sleeps until the crash and then does its one job.
void start_courier(const platform::Io_event& crash,
                   const platform::Io_event& reported,
                   void (*job)(const platform::Io_event&)) {
    std::thread([&crash, &reported, job] {
        const platform::Alternate_signal_stack signal_stack;
        if (crash.wait(std::nullopt) == platform::Wait_result::signaled)
            job(reported);
    }).detach();
}

}  // namespace

void start_crash_courier() {
    if (crash_event != nullptr)
        return;
    const auto* event = new platform::Io_event(platform::Io_event::Mode::manual_reset);
    const auto* reported = new platform::Io_event(platform::Io_event::Mode::manual_reset);
    if (!event->valid() || !reported->valid())
        return;
    crash_event = event;
    start_courier(*event, *reported, &report_crash);
    start_courier(*event, *reported, &close_log);
}

// Only async-signal-safe calls: an eventfd write and a sleep.
std::uint32_t CrashReportCallback(std::uint32_t /*reserved*/) {
    if (crash_event != nullptr && !crash_told.test_and_set())
        crash_event->set();
    const timespec courier_time{0, 500'000'000};
    nanosleep(&courier_time, nullptr);
    return 1;
}

}  // namespace omra_zast
