#pragma once

// The telemetry simulator as a process of its own, HTTP endpoint and UDP daemon, recording
// every report it decodes into a file, so that a test can take the service away while the
// helper runs and read what arrived afterwards.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace velk_test {

// One report as the simulator recorded it.
struct Telemetry_report {
    std::string channel;  // "http" or "udp"
    std::int32_t qos_id = 0;
    std::int32_t kind = -1;
    std::vector<std::int32_t> ints;
    std::vector<std::string> strs;
};

class Telemetry_sim_process {
public:
    // Its record and output go into `folder` under `name`, a name of its own for each run;
    // `options` are the simulator's own (answer modes, delays). Throws std::runtime_error when
    // it does not tell its ports.
    Telemetry_sim_process(const std::filesystem::path& folder,
                          const std::string& name,
                          const std::vector<std::string>& options = {});

    std::uint16_t http_port() const { return http_port_; }
    std::uint16_t udp_port() const { return udp_port_; }

    // How the [qos] section names the UDP daemon: by a host name, which the helper's UDP
    // handles use as the daemon itself, or by a dotted address, which they first ask for its
    // daemon list (seconds when the daemon stays silent).
    enum class Daemon_address { name, dotted };

    // The [qos] section of velk_helper.ini that points the helper at it.
    std::string qos_section(Daemon_address address = Daemon_address::name) const;

    std::vector<Telemetry_report> reports() const;
    // The reports with that id and kind, once at least `count` of them have arrived or
    // `timeout` has run out.
    std::vector<Telemetry_report> await_reports(
        std::int32_t qos_id,
        std::int32_t kind,
        std::size_t count = 1,
        std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;

    // Ends it as a service that goes away: nothing answers on its ports afterwards.
    void kill();

private:
    std::filesystem::path record_file_;
    Child_process process_;
    std::uint16_t http_port_ = 0;
    std::uint16_t udp_port_ = 0;
};

}  // namespace velk_test
