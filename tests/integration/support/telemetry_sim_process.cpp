/*
 * Runs the telemetry simulator as a child process and gives tests its ports, a [qos] section
 * pointing at it, and the reports it has recorded. The constructor blocks until the simulator has
 * printed its HTTP port and then its UDP port as its first two output lines. The simulator writes
 * one JSON object per line to the record file, and `reports` rereads that whole file on every
 * call. `await_reports` polls it every 10 ms until enough matching reports are there.
 */
#include "support/telemetry_sim_process.h"

#include <json/json.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace velk_test {

namespace fs = std::filesystem;

namespace {

// The first `count` lines of the child's output, once it has printed them.
std::vector<std::string> await_first_lines(const Child_process& child, std::size_t count) {
    // Each pass rereads the child's whole output from the start, so lines are counted afresh
    // rather than accumulated between polls.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<std::string> lines;
        std::istringstream output(child.standard_output());
        for (std::string line; lines.size() < count && std::getline(output, line);) {
            if (!output.eof())  // a line still being written has no newline yet
                lines.push_back(line);
        }
        if (lines.size() == count)
            return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Reached only after 15 seconds without `count` complete lines; the child's standard error
    // goes into the message to show why it stopped early.
    throw std::runtime_error("telemetry_sim told no ports: " + child.standard_error());
}

Telemetry_report parse_report(const std::string& line) {
    Json::Value value;
    std::istringstream(line) >> value;
    Telemetry_report report{.channel = value["channel"].asString(),
                            .qos_id = value["qos_id"].asInt(),
                            .kind = value["kind"].asInt(),
                            .ints = {},
                            .strs = {}};
    // Iterating over a missing array yields nothing, so such a report keeps empty `ints` and
    // `strs`.
    for (const auto& number : value["ints"])
        report.ints.push_back(number.asInt());
    for (const auto& text : value["strs"])
        report.strs.push_back(text.asString());
    return report;
}

std::vector<std::string> sim_arguments(const fs::path& record_file,
                                       const std::vector<std::string>& options) {
    // Port 0 for UDP leaves the simulator to pick a free port, which it then prints as the second
    // line.
    std::vector<std::string> argv = {VELK_TELEMETRY_SIM, "--record", record_file.string(),
                                     "--udp-port", "0"};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}

}  // namespace

// `record_file_` is declared before `process_`, so it is initialized first and `sim_arguments`
// reads a filled path; reordering the members would pass an empty one.
Telemetry_sim_process::Telemetry_sim_process(const fs::path& folder,
                                             const std::string& name,
                                             const std::vector<std::string>& options)
    : record_file_(folder / (name + ".jsonl")),
      process_({.argv = sim_arguments(record_file_, options),
                .env = {},
                .working_directory = {},
                .output_directory = folder / name}) {
    // The first line is the HTTP port and the second the UDP port. `std::stoi` throws on a line
    // that is not a number, and the cast keeps only the low 16 bits.
    const auto ports = await_first_lines(process_, 2);
    http_port_ = static_cast<std::uint16_t>(std::stoi(ports[0]));
    udp_port_ = static_cast<std::uint16_t>(std::stoi(ports[1]));
}

std::string Telemetry_sim_process::qos_section(Daemon_address address) const {
    const std::string udp_server =
        (address == Daemon_address::name ? "localhost:" : "127.0.0.1:") + std::to_string(udp_port_);
    return "[qos]\nhttp_url=http://127.0.0.1:" + std::to_string(http_port_) +
           "/\nudp_old_server=" + udp_server + "\nudp_new_server=" + udp_server + "\n";
}

std::vector<Telemetry_report> Telemetry_sim_process::reports() const {
    std::vector<Telemetry_report> reports;
    std::ifstream record(record_file_);
    // Blank lines are skipped so that they do not become empty reports.
    for (std::string line; std::getline(record, line);) {
        if (!line.empty())
            reports.push_back(parse_report(line));
    }
    return reports;
}

std::vector<Telemetry_report> Telemetry_sim_process::await_reports(
    std::int32_t qos_id,
    std::int32_t kind,
    std::size_t count,
    std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        std::vector<Telemetry_report> matching;
        // `reports()` returns a temporary, so its elements can be moved into `matching`.
        for (auto& report : reports()) {
            if (report.qos_id == qos_id && report.kind == kind)
                matching.push_back(std::move(report));
        }
        // Returns every match found, which may be more than `count`, or fewer once the deadline
        // has passed. A timeout of 0 gives a single check.
        if (matching.size() >= count || std::chrono::steady_clock::now() >= deadline)
            return matching;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// SIGKILL gives the simulator no chance to answer anything further. The wait of up to 5 seconds
// has its result ignored.
void Telemetry_sim_process::kill() {
    process_.send_signal(SIGKILL);
    process_.wait_for_exit(std::chrono::seconds(5));
}

}  // namespace velk_test
