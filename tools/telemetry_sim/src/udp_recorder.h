#pragma once

// Copies every report the UDP daemon decodes into the report log as it arrives.

#include <atomic>
#include <thread>

#include "report_log.h"
#include "udp_daemon.h"

namespace telemetry_sim {

class Udp_recorder {
public:
    Udp_recorder(const Udp_daemon& daemon, Report_log& log);
    ~Udp_recorder();
    Udp_recorder(const Udp_recorder&) = delete;
    Udp_recorder& operator=(const Udp_recorder&) = delete;

private:
    void copy_new_reports();

    const Udp_daemon& daemon_;
    Report_log& log_;
    std::size_t copied_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace telemetry_sim
