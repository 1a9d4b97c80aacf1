#pragma once

// Every report the simulator got, decoded: kept in memory, appended to a file as one JSON line
// each (flushed before the sender hears back), and summed up by qos id and kind.
//   {"channel":"http"|"udp","qos_id":..,"kind":..,"ints":[..],"strs":[..]}
// "kind" is integer 4 of the report's common block, -1 when the report has fewer integers.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mrep/qos_cs.h"

namespace telemetry_sim {

struct Decoded_report {
    std::string channel;
    std::int32_t qos_id = 0;
    std::vector<std::int32_t> ints;
    std::vector<std::string> strs;

    std::int32_t kind() const { return ints.size() > 4 ? ints[4] : -1; }
};

// The text of the "nqos" form part: "nqos=" and the report document. Nothing when it is not
// one report in that form.
std::optional<Decoded_report> decode_nqos_text(std::string_view text);

Decoded_report decode_udp_report(const mrep::QOSRep& report);

class Report_log {
public:
    // Without a file the reports are only kept. Throws std::runtime_error when the file
    // cannot be opened.
    explicit Report_log(const std::optional<std::filesystem::path>& file = std::nullopt);

    void record(const Decoded_report& report);

    std::vector<Decoded_report> reports() const;
    // Waits until `count` reports arrived or `limit` ran out; true when they did.
    bool wait_for(std::size_t count, std::chrono::milliseconds limit) const;

    // "<n> reports" and one line per qos id and kind: "qos_id=7050 kind=1 http=1 udp=0".
    std::string summary() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::ofstream out_;
    std::vector<Decoded_report> reports_;
};

}  // namespace telemetry_sim
