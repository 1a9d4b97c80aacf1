#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace omra_zast::adapt_for_imports::qos {

enum Qos_channel : std::int32_t {
    qos_channel_http = 1,
    qos_channel_udp = 2,
};

// One event for the telemetry service, filled by its sender and handed to Qos::report.
struct Qos_report {
    Qos_report(std::int32_t id, std::int32_t kind) : qos_id(id), qos_kind(kind) {}

    std::vector<std::int32_t> ints;
    std::vector<std::string> strs;  // UTF-8
    std::int32_t qos_id;
    std::int32_t qos_kind;
    std::int32_t channel = qos_channel_http;
};

}  // namespace omra_zast::adapt_for_imports::qos
